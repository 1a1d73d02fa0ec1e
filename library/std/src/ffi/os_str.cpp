/*
 * Converts OS strings, which may hold arbitrary bytes, to text and handles their ASCII case.
 * Conversions rest on the UTF-8 check in to_str.
 */
#include "std/src/ffi/os_str.hpp"

#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::std::ffi::os_str {

// The result views the same bytes, so it must not outlive them.
Option<Str> OsStr::to_str() const {
    if (core::str::validations::run_utf8_validation(inner_.ptr, inner_.len).is_err()) return None;
    return Some(Str(inner_.ptr, inner_.len));
}

Cow<Str> OsStr::to_string_lossy() const {
    if (auto s = to_str()) return Cow<Str>::borrowed(*s);
    // Leaves room for one invalid byte becoming the three-byte U+FFFD; further replacements may
    // make the string grow.
    String out = String::with_capacity(inner_.len + 2);
    core::str::lossy::for_each_lossy_piece(inner_, [&](Str piece) { out.push_str(piece); });
    return Cow<Str>::owned(::std::move(out));
}

namespace {
// Bytes outside A-Z, including those of multibyte characters, pass unchanged.
constexpr u8 lower(u8 b) { return b >= 'A' && b <= 'Z' ? static_cast<u8>(b + 32) : b; }
}  // namespace

bool OsStr::eq_ignore_ascii_case(OsStr other) const {
    if (inner_.len != other.inner_.len) return false;
    for (usize i = 0; i < inner_.len; ++i)
        if (lower(inner_.ptr[i]) != lower(other.inner_.ptr[i])) return false;
    return true;
}

OsString OsStr::to_ascii_lowercase() const {
    OsString s = to_os_string();
    s.make_ascii_lowercase();
    return s;
}

OsString OsStr::to_ascii_uppercase() const {
    OsString s = to_os_string();
    s.make_ascii_uppercase();
    return s;
}

Result<String, OsString> OsString::into_string() && {
    // This check is what permits the unchecked conversion below; on failure the caller gets the
    // whole string back.
    if (as_os_str().to_str().is_none()) return Err(::std::move(*this));
    return Ok(String::from_utf8_unchecked(::std::move(inner_)));
}

}  // namespace zelk::std::ffi::os_str
