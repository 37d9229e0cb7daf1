#pragma once

#include "Dispatch/MainQueue.hpp"

#include <filesystem>
#include <functional>
#include <memory>

// The machine's power state, as the kernel shows it under sysfs.
namespace platform::power {

inline const std::filesystem::path defaultSupplyFolder = "/sys/class/power_supply";
inline const std::filesystem::path defaultProfileFile = "/sys/firmware/acpi/platform_profile";

// True when the machine runs on a battery: a system battery is discharging
// and no mains adapter is online. Batteries of devices (a wireless mouse) do
// not count. A missing folder counts as mains power.
bool isOnBattery(const std::filesystem::path& supplies = defaultSupplyFolder);

// True when the platform's power profile is "low-power".
bool isLowPowerMode(const std::filesystem::path& profile = defaultProfileFile);

struct PowerState {
    bool onBattery = false;
    bool lowPowerMode = false;
    bool operator==(const PowerState&) const = default;
};

PowerState readPowerState(const std::filesystem::path& supplies = defaultSupplyFolder,
                          const std::filesystem::path& profile = defaultProfileFile);

// Watches the power state by reading it on a main-queue timer and calls
// `onChange` on the main thread when it changed. The monitor owns its timer:
// once the monitor is gone no call comes, so the handler may hold its owner
// plainly.
class PowerMonitor {
public:
    struct Options {
        std::filesystem::path supplies = defaultSupplyFolder;
        std::filesystem::path profile = defaultProfileFile;
        double intervalSeconds = 5.0;
    };

    PowerMonitor(dispatch::MainQueue& queue, Options options, std::function<void(PowerState)> onChange);
    ~PowerMonitor();
    PowerMonitor(const PowerMonitor&) = delete;
    PowerMonitor& operator=(const PowerMonitor&) = delete;

    // The state read last (at creation, then at every check).
    PowerState state() const { return state_; }
    // Reads now; calls the handler when the state changed.
    void check();

private:
    Options options_;
    std::function<void(PowerState)> onChange_;
    PowerState state_;
    dispatch::Timer timer_;
};

} // namespace platform::power
