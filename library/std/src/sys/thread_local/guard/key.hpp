// The process-wide key whose destructor guarantees a final clean-up step at
// the exit of every thread that asked for it.
#pragma once

#include <atomic>

#include "core/src/prelude.hpp"

namespace zelk::std::sys::thread_local_::guard::key {

// The `pthread_key_t`, or 0 before it is created (a real key 0 is never kept).
ZELK_EXPORT extern constinit ::std::atomic<usize> KEY;

// Makes the clean-up routine run at this thread's exit; calling again is harmless.
ZELK_EXPORT void enable();

namespace enable_ {
// The key's destructor: runs the fallback destructors, then retires the
// current-thread slot.
ZELK_EXPORT void run(void* unused);
}  // namespace enable_

}  // namespace zelk::std::sys::thread_local_::guard::key
