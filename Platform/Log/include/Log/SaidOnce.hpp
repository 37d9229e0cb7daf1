#pragma once

#include <mutex>
#include <set>
#include <string>

namespace platform::log {

// What has been said, so that a fact that stays true is said once: the first
// time its key comes, and again only once it is forgotten (a failure that
// came back after a success). Safe from any thread.
class SaidOnce {
public:
    // True the first time `key` comes, and the first time after forget(key).
    bool first(const std::string& key);
    void forget(const std::string& key);

private:
    std::mutex mutex_;
    std::set<std::string> said_;
};

} // namespace platform::log
