// The raw standard-error writer: unbuffered, unlocked, for the runtime's own
// last words (fatal errors, out of memory). Write errors are ignored.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::sys::stdio::unix {

struct Stderr {
    // Writes all of `s` to descriptor 2, retrying EINTR, giving up on any
    // other error.
    ZELK_EXPORT static void write_all(Str s);
    // The decimal form of `n`; stands in for the formatting engine on paths
    // that must not allocate.
    ZELK_EXPORT static void write_decimal(u64 n);
};

}  // namespace zelk::std::sys::stdio::unix
