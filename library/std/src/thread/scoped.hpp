// The bookkeeping of a thread scope: how many of its threads still run,
// whether one panicked unjoined, and the thread that waits for them.
#pragma once

#include <atomic>

#include "core/src/fmt/mod.hpp"
#include "std/src/thread/thread.hpp"

namespace zelk::std::thread::scoped {

struct ScopeData {
    Thread main_thread;
    ::std::atomic<usize> num_running_threads{0};
    ::std::atomic<bool> a_thread_panicked{false};

    explicit ScopeData(Thread owner) : main_thread(::std::move(owner)) {}

    void increment_num_running_threads() {
        // Above the largest signed value the count is about to wrap.
        if (num_running_threads.fetch_add(1, ::std::memory_order_relaxed) >
            static_cast<usize>(ISIZE_MAX))
            overflow();
    }
    // The last running thread wakes the owner.
    ZELK_EXPORT void decrement_num_running_threads(bool panicked);
    [[noreturn]] ZELK_EXPORT ZELK_COLD void overflow();
};

}  // namespace zelk::std::thread::scoped
