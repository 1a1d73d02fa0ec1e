#include "std/src/sync/barrier.hpp"

namespace zelk::std::sync::barrier {

BarrierWaitResult Barrier::wait() {
    auto g = lock_.lock();
    usize local_gen = g->generation_id;
    g->count += 1;
    if (g->count < num_threads_) {
        // The generation moves on only when the cycle completes, so spurious
        // wake-ups and the next cycle's arrivals cannot release us early.
        cvar_.wait_while(g, [local_gen](State& s) { return s.generation_id == local_gen; });
        return BarrierWaitResult{false};
    }
    g->count = 0;
    g->generation_id = local_gen + 1;
    cvar_.notify_all();
    return BarrierWaitResult{true};
}

}  // namespace zelk::std::sync::barrier
