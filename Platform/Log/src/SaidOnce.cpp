/*
 * Keeps said keys in a mutex-guarded set: first reports whether insert added the key, and forget
 * erases it.
 */
#include "Log/SaidOnce.hpp"

namespace platform::log {

bool SaidOnce::first(const std::string& key) {
    std::lock_guard lock(mutex_);
    return said_.insert(key).second;
}

void SaidOnce::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    said_.erase(key);
}

} // namespace platform::log
