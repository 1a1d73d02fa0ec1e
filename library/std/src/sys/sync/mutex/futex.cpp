#include "std/src/sys/sync/mutex/futex.hpp"

namespace zelk::std::sys::sync::mutex::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake;

void Mutex::lock_contended() {
    auto spin_locked = [this] { return spin(futex, [](u32 v) { return v == LOCKED; }); };
    u32 state = spin_locked();
    if (state == UNLOCKED &&
        futex.compare_exchange_strong(state, LOCKED, ::std::memory_order_acquire,
                                      ::std::memory_order_relaxed))
        return;
    for (;;) {
        // Taking the lock through this path leaves it marked contended: we
        // cannot know whether other threads still sleep.
        if (state != CONTENDED &&
            futex.exchange(CONTENDED, ::std::memory_order_acquire) == UNLOCKED)
            return;
        futex_wait(&futex, CONTENDED, None);
        state = spin_locked();
    }
}

void Mutex::wake() { futex_wake(&futex); }

}  // namespace zelk::std::sys::sync::mutex::futex
