// What the C library says about error numbers: the calling thread's errno,
// the portable kind of a number, and the number's message text.
#pragma once

#include "alloc/src/string.hpp"
#include "core/src/io/error.hpp"

namespace zelk::std::sys::io::error::unix {

// The calling thread's `errno`, read right after a failing call.
ZELK_EXPORT i32 errno_();
ZELK_EXPORT void set_errno(i32 code);

ZELK_EXPORT core::io::ErrorKind decode_error_kind(i32 code);

// The XSI `strerror_r` text for `code`, invalid UTF-8 replaced by U+FFFD.
// Panics with "strerror_r failure" when the C library refuses.
ZELK_EXPORT ::zelk::alloc::string::String error_string(i32 code);

}  // namespace zelk::std::sys::io::error::unix
