// Armed around a thread-local destructor: if a panic unwinds out of it, the
// guard's own destructor ends the process, since nothing above (the C
// library's exit path) can take an unwinding panic.
#pragma once

#include "std/src/sys/thread_local/mod.hpp"

namespace zelk::std::sys::thread_local_::abort_on_dtor_unwind {

inline constexpr Str DTOR_UNWIND_CONDITION = "thread local panicked on drop";

class DtorUnwindGuard {
public:
    DtorUnwindGuard() = default;
    DtorUnwindGuard(const DtorUnwindGuard&) = delete;
    DtorUnwindGuard& operator=(const DtorUnwindGuard&) = delete;
    // Reached armed only when unwinding passes through.
    ~DtorUnwindGuard() {
        if (armed_) rtabort(DTOR_UNWIND_CONDITION);
    }
    void disarm() { armed_ = false; }

private:
    bool armed_ = true;
};

}  // namespace zelk::std::sys::thread_local_::abort_on_dtor_unwind
