// Running thread-local destructors at thread exit: through the C library's
// `__cxa_thread_atexit_impl` when it has one, else through a per-thread list
// that the guard key's clean-up routine drains.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::sys::thread_local_::destructors::linux_like {

using Dtor = void (*)(void*);

// `dtor(data)` runs when this thread exits, most recent registration first.
ZELK_EXPORT void register_(void* data, Dtor dtor);
// The fallback list alone; `register_` uses it when the C library lacks the hook.
ZELK_EXPORT void register_fallback(void* data, Dtor dtor);
// Drains the fallback list (destructors may register more), then frees it.
ZELK_EXPORT void run();

}  // namespace zelk::std::sys::thread_local_::destructors::linux_like
