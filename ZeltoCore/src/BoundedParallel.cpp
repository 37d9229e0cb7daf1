#include "ZeltoCore/BoundedParallel.hpp"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

namespace zelto {

void forEachBounded(size_t count, size_t maxInFlight, const std::function<void(size_t)>& child) {
    if (count == 0) return;
    // An arena no wider than the bound: no more workers than that can run
    // children at once, however the range is split.
    const size_t cores = static_cast<size_t>(std::max(1, tbb::info::default_concurrency()));
    const int width = static_cast<int>(std::clamp<size_t>(maxInFlight, 1, cores));
    tbb::task_arena arena(width);
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, count), [&](const tbb::blocked_range<size_t>& range) {
            for (size_t i = range.begin(); i != range.end(); ++i) child(i);
        });
    });
}

} // namespace zelto
