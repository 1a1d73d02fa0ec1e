// Byte slices to string slices, through the one validator.
#pragma once

#include "core/src/prelude.hpp"
#include "core/src/result.hpp"
#include "core/src/str/error.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::str::converts {

// The same bytes as text, or where validation stopped.
inline Result<Str, Utf8Error> from_utf8(Slice<const u8> v) {
    auto r = validations::run_utf8_validation(v.ptr, v.len);
    if (r.is_err()) return Err(r.error());
    return Ok(Str(v.ptr, v.len));
}

// The mutable form: identical validation; on success the caller may treat the
// same bytes as mutable text (and must keep them well-formed).
inline Result<Slice<u8>, Utf8Error> from_utf8_mut(Slice<u8> v) {
    auto r = validations::run_utf8_validation(v.ptr, v.len);
    if (r.is_err()) return Err(r.error());
    return Ok(v);
}

// For bytes known to be valid UTF-8; nothing is checked.
inline Str from_utf8_unchecked(Slice<const u8> v) { return Str(v.ptr, v.len); }

}  // namespace zelk::core::str::converts

namespace zelk::core::str {
using converts::from_utf8;
using converts::from_utf8_mut;
using converts::from_utf8_unchecked;
}  // namespace zelk::core::str
