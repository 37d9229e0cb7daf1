#include "ZeltoCore/BoundedParallel.hpp"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <limits>

namespace zelto {
namespace {

size_t coreCount() { return static_cast<size_t>(std::max(1, tbb::info::default_concurrency())); }

// Children run in an arena no wider than the bound: no more workers than
// that can run children at once, however the range is split.
void runInArena(tbb::task_arena& arena, size_t count, const std::function<void(size_t)>& child) {
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, count), [&](const tbb::blocked_range<size_t>& range) {
            for (size_t i = range.begin(); i != range.end(); ++i) child(i);
        });
    });
}

} // namespace

void forEachBounded(size_t count, size_t maxInFlight, const std::function<void(size_t)>& child) {
    forEachBounded(count, maxInFlight, coreCount(), child);
}

void forEachBounded(size_t count, size_t maxInFlight, size_t cores, const std::function<void(size_t)>& child) {
    if (count == 0) return;
    const size_t widest = std::clamp<size_t>(cores, 1, static_cast<size_t>(std::numeric_limits<int>::max()));
    const int width = static_cast<int>(std::clamp<size_t>(maxInFlight, 1, widest));
    // The usual bound is at least the core count: one arena, made once and
    // shared by every call (an arena takes concurrent callers), saves its
    // set-up on every round.
    static tbb::task_arena wholeMachine(static_cast<int>(coreCount()));
    if (static_cast<size_t>(width) == coreCount()) return runInArena(wholeMachine, count, child);
    tbb::task_arena arena(width);
    runInArena(arena, count, child);
}

} // namespace zelto
