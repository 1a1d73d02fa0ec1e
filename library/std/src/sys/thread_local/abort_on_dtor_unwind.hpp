// Runs a thread-local destructor so that a panic cannot unwind out of it:
// nothing above (the C library's exit path) can take an unwinding panic.
#pragma once

#include "std/src/sys/thread_local/mod.hpp"

namespace zelk::std::sys::thread_local_::abort_on_dtor_unwind {

inline constexpr Str DTOR_UNWIND_CONDITION = "thread local panicked on drop";

struct DtorUnwindGuard {
    // Calls `drop(data)`. If a panic unwinds out of it, ends the process with
    // "fatal runtime error: thread local panicked on drop, aborting". The
    // panic is caught here rather than passed through a clean-up, so that
    // the unwinder finds a handler and the panic is reported before the abort.
    ZELK_EXPORT static void run(void* data, void (*drop)(void*));
};

}  // namespace zelk::std::sys::thread_local_::abort_on_dtor_unwind
