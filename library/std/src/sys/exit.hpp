// Leaving the process: the guard that lets only one thread run C `exit`.
#pragma once

#include <atomic>

#include "core/src/prelude.hpp"

namespace zelk::std::sys::exit {

// Null until a thread begins to exit; then that thread's identity.
ZELK_EXPORT extern constinit ::std::atomic<void*> EXITING_THREAD_MARK;

// Returns to the first thread that calls it; any other thread blocks forever,
// and the first thread calling again is a non-unwinding panic.
ZELK_EXPORT void unique_thread_exit();

[[noreturn]] ZELK_EXPORT void exit(i32 code);

}  // namespace zelk::std::sys::exit
