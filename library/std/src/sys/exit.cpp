#include "std/src/sys/exit.hpp"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/src/panicking.hpp"

namespace zelk::std::sys::exit {

constinit ::std::atomic<void*> EXITING_THREAD_MARK{nullptr};

void unique_thread_exit() {
    // errno's address is distinct for every live thread and needs no set-up.
    void* me = static_cast<void*>(__errno_location());
    void* old = nullptr;
    if (EXITING_THREAD_MARK.compare_exchange_strong(old, me, ::std::memory_order_acquire,
                                                    ::std::memory_order_acquire))
        return;
    if (old == me) core::panicking::panic_nounwind("std::process::exit called re-entrantly");
    // Another thread is running C exit; it ends the process.
    for (;;) ::pause();
}

void exit(i32 code) {
    unique_thread_exit();
    ::exit(code);
}

}  // namespace zelk::std::sys::exit
