// Shared pieces of the thread-local machinery.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::sys::thread_local_ {

// "fatal runtime error: <condition>, aborting\n" on raw standard error, then
// abort: no hook, no unwinding.
[[noreturn]] ZELK_EXPORT ZELK_COLD void rtabort(Str condition);

}  // namespace zelk::std::sys::thread_local_
