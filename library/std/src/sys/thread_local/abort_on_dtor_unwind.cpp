/*
 * Calls a destructor under a catch and turns a caught panic into an abort.
 */
#include "std/src/sys/thread_local/abort_on_dtor_unwind.hpp"

#include "panic_unwind/src/gcc.hpp"

namespace zelk::std::sys::thread_local_::abort_on_dtor_unwind {

void DtorUnwindGuard::run(void* data, void (*drop)(void*)) {
    // A null result means `drop` returned normally.
    if (__zelkc::__zelk_try(drop, data) != nullptr) rtabort(DTOR_UNWIND_CONDITION);
}

}  // namespace zelk::std::sys::thread_local_::abort_on_dtor_unwind
