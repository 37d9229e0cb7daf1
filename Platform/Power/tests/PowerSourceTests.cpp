/*
 * Tests the power readers against fake sysfs trees written into a temporary folder, and the
 * monitor against a main queue whose clock the test sets by hand. For each change it moves the
 * clock in five-second steps and calls runPending to fire the timer, edits files between steps and
 * records what the handler reports. At the end it destroys the monitor to show that neither a call
 * nor a timer outlives it.
 */
#include "Power/PowerSource.hpp"

#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::power::PowerState;

// One supply folder: attribute name -> content (with the kernel's newline).
using Supply = std::map<std::string, std::string>;

// The root is removed first because one TempDir serves every case, and a leftover BAT0 from an
// earlier case would change isOnBattery's answer.
void writeSupplies(const fs::path& root, const std::map<std::string, Supply>& supplies) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [name, attributes] : supplies) {
        fs::create_directories(root / name);
        // The added newline matches what the kernel writes; attribute() trims it, so "1\n" reads
        // as "1".
        for (const auto& [key, value] : attributes) std::ofstream(root / name / key) << value << "\n";
    }
}

TEST(PowerSource, BatteryOnlyWhenASystemBatteryDischargesWithoutMains) {
    struct Case {
        const char* name;
        std::map<std::string, Supply> supplies;
        bool onBattery;
    };
    const Supply mainsOnline{{"type", "Mains"}, {"online", "1"}};
    const Supply mainsOffline{{"type", "Mains"}, {"online", "0"}};
    const Supply discharging{{"type", "Battery"}, {"status", "Discharging"}, {"scope", "System"}};
    const Supply charging{{"type", "Battery"}, {"status", "Charging"}};
    // Scope "Device" makes isOnBattery skip this battery even though it discharges, so its case
    // expects false.
    const Supply mouse{{"type", "Battery"}, {"status", "Discharging"}, {"scope", "Device"}};
    // In "unreadable entries" the folder has no files, so its type reads empty and counts as
    // neither mains nor battery.
    const std::vector<Case> cases = {
        {"no supplies (a desktop)", {}, false},
        {"mains only", {{"AC", mainsOnline}}, false},
        {"unplugged laptop", {{"AC", mainsOffline}, {"BAT0", discharging}}, true},
        {"battery without an adapter entry", {{"BAT0", discharging}}, true},
        {"plugged in and charging", {{"AC", mainsOnline}, {"BAT0", charging}}, false},
        {"plugged in, battery still reported discharging", {{"BAT0", discharging}, {"AC", mainsOnline}}, false},
        {"USB-C adapter online", {{"ucsi", {{"type", "USB"}, {"online", "1"}}}, {"BAT0", discharging}}, false},
        {"only a wireless mouse discharges", {{"AC", mainsOffline}, {"hid-mouse", mouse}}, false},
        {"unreadable entries", {{"odd", {}}}, false},
    };
    testsupport::TempDir dir("zelto-power");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSupplies(dir.path() / "supply", c.supplies);
        EXPECT_EQ(platform::power::isOnBattery(dir.path() / "supply"), c.onBattery);
    }
    // The missing folder makes the directory iterator report an error, which isOnBattery takes as
    // mains power.
    EXPECT_FALSE(platform::power::isOnBattery(dir.path() / "absent"));
}

TEST(PowerSource, LowPowerModeFromThePlatformProfile) {
    testsupport::TempDir dir("zelto-power");
    const auto profile = dir.path() / "platform_profile";
    EXPECT_FALSE(platform::power::isLowPowerMode(profile));  // absent
    std::ofstream(profile) << "low-power\n";
    EXPECT_TRUE(platform::power::isLowPowerMode(profile));
    // The default output mode truncates, so the file now holds only "balanced".
    std::ofstream(profile) << "balanced\n";
    EXPECT_FALSE(platform::power::isLowPowerMode(profile));
}

TEST(PowerMonitor, ReportsChangesOnTheQueueAndNothingOnceGone) {
    testsupport::TempDir dir("zelto-power");
    const auto supplies = dir.path() / "supply";
    const Supply mainsOnline{{"type", "Mains"}, {"online", "1"}};
    const Supply mainsOffline{{"type", "Mains"}, {"online", "0"}};
    const Supply battery{{"type", "Battery"}, {"status", "Discharging"}};
    writeSupplies(supplies, {{"AC", mainsOnline}, {"BAT0", battery}});

    double now = 0;
    platform::dispatch::MainQueue queue([&] { return now; });
    std::vector<PowerState> seen;
    auto monitor = std::make_unique<platform::power::PowerMonitor>(
        queue, platform::power::PowerMonitor::Options{supplies, dir.path() / "profile", 5.0},
        [&](PowerState s) { seen.push_back(s); });
    // At creation the online AC supply gives false before BAT0 counts, and the profile file does
    // not exist yet.
    EXPECT_EQ(monitor->state(), (PowerState{false, false}));

    now = 5;
    queue.runPending();
    EXPECT_TRUE(seen.empty());  // unchanged

    writeSupplies(supplies, {{"AC", mainsOffline}, {"BAT0", battery}});  // unplugged
    now = 10;
    queue.runPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), (PowerState{true, false}));

    std::ofstream(dir.path() / "profile") << "low-power\n";
    now = 15;
    queue.runPending();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), (PowerState{true, true}));

    // The reset invalidates the timer; the state on disk at 20 differs from the last one and would
    // otherwise be reported.
    monitor.reset();
    writeSupplies(supplies, {{"AC", mainsOnline}});
    now = 20;
    queue.runPending();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(queue.activeTimerCount(), 0u);
}

} // namespace
