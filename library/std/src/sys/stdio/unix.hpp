// The raw standard-error writer: unbuffered, unlocked, for the runtime's own
// last words (fatal errors, out of memory). Write errors are ignored.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::sys::stdio::unix {

struct Stderr {
    // Writes all of `s` to descriptor 2, retrying EINTR, giving up on any
    // other error.
    ZELK_EXPORT static void write_all(Str s);
    // The decimal form of `n`.
    ZELK_EXPORT static void write_decimal(u64 n);
    // A message formatted straight to descriptor 2, nothing allocated.
    ZELK_EXPORT static void write_fmt(core::fmt::Arguments args);

    // As a `core::fmt::Write` output; errors are ignored, as everywhere here.
    core::fmt::Result write_str(Str s) {
        write_all(s);
        return core::fmt::OK;
    }
};

}  // namespace zelk::std::sys::stdio::unix
