// The retry every interruptible system call shares: call again while it
// fails with EINTR.
#pragma once

#include <errno.h>

namespace zelk::std::sys::pal::unix {

// Runs `call` until it returns something other than -1 with EINTR, and
// returns that.
template <class F>
auto cvt_r(F call) -> decltype(call()) {
    for (;;) {
        auto r = call();
        if (r != -1 || errno != EINTR) return r;
    }
}

}  // namespace zelk::std::sys::pal::unix
