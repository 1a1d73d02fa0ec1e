// String slices: boundaries, checked slicing and its diagnostics.
#pragma once

#include "core/src/panic/location.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"
#include "core/src/str/error.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::str {

// Whether `index` starts a character (or is the end).
constexpr bool is_char_boundary(Str s, usize index) {
    if (index == 0) return true;
    if (index >= s.len) return index == s.len;
    return validations::is_utf8_char_boundary(static_cast<u8>(s.ptr[index]));
}

// The byte-range checks every text slice diagnostic starts with: panics when
// the range leaves the text or is reversed, and returns otherwise.
ZELK_COLD void check_byte_range(usize begin, usize end, usize len, const panic::Location& loc);

// Never returns: panics with the diagnostic of the first check that fails
// (start beyond the end, end beyond the end, reversed range, start inside a
// character, end inside a character).
[[noreturn]] ZELK_EXPORT ZELK_COLD void slice_error_fail(
    Str s, usize begin, usize end, const panic::Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void slice_error_fail_rt(Str s, usize begin, usize end,
                                                            const panic::Location& loc);
// The constant-evaluation variant: a fixed text.
[[noreturn]] ZELK_EXPORT ZELK_COLD void slice_error_fail_ct(
    Str s, usize begin, usize end, const panic::Location& loc = SourceLocation::current());

// `&s[begin..end]`: panics at the caller's site unless both ends are in range,
// ordered and on character boundaries.
inline Str slice(Str s, usize begin, usize end, SourceLocation loc = SourceLocation::current()) {
    if (begin > end || !is_char_boundary(s, begin) || !is_char_boundary(s, end))
        slice_error_fail(s, begin, end, panic::Location(loc));
    return Str(s.ptr + begin, end - begin);
}

// `bool::from_str`.
constexpr Result<bool, ParseBoolError> parse_bool(Str s) {
    if (s == Str("true")) return Ok(true);
    if (s == Str("false")) return Ok(false);
    return Err(ParseBoolError{});
}

}  // namespace zelk::core::str
