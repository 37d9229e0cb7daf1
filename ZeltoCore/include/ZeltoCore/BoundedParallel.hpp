#pragma once

#include <cstddef>
#include <functional>

namespace zelto {

// Runs child(i) for every i in [0, count) on the shared worker pool, with at
// most `maxInFlight` children running at the same time, and returns when
// all have finished. Children must not throw.
void forEachBounded(size_t count, size_t maxInFlight, const std::function<void(size_t)>& child);

// The same as if the machine had `cores` cores: no more than that many
// children run at once either. Lets a test see a bound wider than the
// machine it runs on.
void forEachBounded(size_t count, size_t maxInFlight, size_t cores, const std::function<void(size_t)>& child);

} // namespace zelto
