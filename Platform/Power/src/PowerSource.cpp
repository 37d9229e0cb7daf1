#include "Power/PowerSource.hpp"

#include <fstream>
#include <string>
#include <system_error>

namespace platform::power {

namespace {

// The attribute's first line without surrounding white space; empty when unreadable.
std::string attribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

} // namespace

bool isOnBattery(const std::filesystem::path& supplies) {
    std::error_code ec;
    std::filesystem::directory_iterator it(supplies, ec);
    if (ec) return false;
    bool discharging = false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& folder = it->path();
        const std::string type = attribute(folder / "type");
        if (type == "Mains" || type == "USB") {
            if (attribute(folder / "online") == "1") return false;
        } else if (type == "Battery") {
            if (attribute(folder / "scope") == "Device") continue;  // a peripheral's own battery
            if (attribute(folder / "status") == "Discharging") discharging = true;
        }
    }
    return discharging;
}

bool isLowPowerMode(const std::filesystem::path& profile) { return attribute(profile) == "low-power"; }

PowerState readPowerState(const std::filesystem::path& supplies, const std::filesystem::path& profile) {
    return {isOnBattery(supplies), isLowPowerMode(profile)};
}

PowerMonitor::PowerMonitor(dispatch::MainQueue& queue, Options options, std::function<void(PowerState)> onChange)
    : options_(std::move(options)), onChange_(std::move(onChange)) {
    state_ = readPowerState(options_.supplies, options_.profile);
    // The timer dies with the monitor (its handle is a member), and timers fire
    // on the main thread only, where the monitor is destroyed too.
    timer_ = queue.scheduleRepeating(options_.intervalSeconds, [this] { check(); });
}

PowerMonitor::~PowerMonitor() { timer_.invalidate(); }

void PowerMonitor::check() {
    const PowerState now = readPowerState(options_.supplies, options_.profile);
    if (now == state_) return;
    state_ = now;
    if (onChange_) onChange_(now);
}

} // namespace platform::power
