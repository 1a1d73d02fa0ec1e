#include "std/src/thread/scoped.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std::thread::scoped {

void ScopeData::decrement_num_running_threads(bool panicked) {
    if (panicked) a_thread_panicked.store(true, ::std::memory_order_relaxed);
    // The owner may free this record as soon as the count reaches 0, so the
    // handle to wake is taken first.
    Thread owner = main_thread;
    if (num_running_threads.fetch_sub(1, ::std::memory_order_release) == 1) owner.unpark();
}

void ScopeData::overflow() {
    decrement_num_running_threads(false);
    core::panicking::panic("too many running threads in thread scope");
}

}  // namespace zelk::std::thread::scoped
