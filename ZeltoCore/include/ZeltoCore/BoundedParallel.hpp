#pragma once

#include <cstddef>
#include <functional>

namespace zelto {

// Runs child(i) for every i in [0, count) on the shared worker pool, with at
// most `maxInFlight` children running at the same time, and returns when
// all have finished. Children must not throw.
void forEachBounded(size_t count, size_t maxInFlight, const std::function<void(size_t)>& child);

} // namespace zelto
