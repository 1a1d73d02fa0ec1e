/*
 * Picks and raises the panic for a string slice that failed its checks. The inline slice() calls
 * in here only on failure, and the checks are then repeated one at a time to find the one to
 * report: first the range against the length, then each end against the character boundaries. The
 * character around a bad index is decoded only once that index is known to be in range.
 */
#include "core/src/str/mod.hpp"

#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::str {

namespace {

// index must lie inside a character of s, past its first byte. For index 2 in "aé" the scans give
// 1 and 3, reported as bytes 1..3.
[[noreturn]] void inside_char_fail(Str s, usize index, bool is_start, const panic::Location& loc) {
    // Back to the byte that starts the character, forward to the next start.
    usize char_start = index;
    while (char_start > 0 && !validations::is_utf8_char_boundary(s.bytes()[char_start]))
        --char_start;
    usize char_end = index + 1;
    while (char_end < s.len && !validations::is_utf8_char_boundary(s.bytes()[char_end])) ++char_end;
    auto c = static_cast<char32_t>(validations::decode_code_point(s.bytes() + char_start).code);
    if (is_start)
        panicking::panic_fmt(
            fmt::format_args<"start byte index {} is not a char boundary; it is inside {:?} "
                             "(bytes {:?}..{:?} of string)">(index, c, char_start, char_end),
            loc);
    panicking::panic_fmt(
        fmt::format_args<"end byte index {} is not a char boundary; it is inside {:?} "
                         "(bytes {:?}..{:?} of string)">(index, c, char_start, char_end),
        loc);
}

}  // namespace

void slice_error_fail(Str s, usize begin, usize end, const panic::Location& loc) {
    slice_error_fail_rt(s, begin, end, loc);
}

void slice_error_fail_ct(Str, usize, usize, const panic::Location& loc) {
    panicking::panic("failed to slice string", loc);
}

// Bounds are tested before order: 5..2 is out of bounds for length 3 but reversed for length 8.
void check_byte_range(usize begin, usize end, usize len, const panic::Location& loc) {
    if (begin > len)
        panicking::panic_fmt(
            fmt::format_args<"start byte index {} is out of bounds for string of length {}">(begin,
                                                                                             len),
            loc);
    if (end > len)
        panicking::panic_fmt(
            fmt::format_args<"end byte index {} is out of bounds for string of length {}">(end,
                                                                                           len),
            loc);
    if (begin > end)
        panicking::panic_fmt(fmt::format_args<"byte range starts at {} but ends at {}">(begin, end),
                             loc);
}

void slice_error_fail_rt(Str s, usize begin, usize end, const panic::Location& loc) {
    // Must come first: is_char_boundary is also false past the end, and inside_char_fail would
    // then read beyond the text.
    check_byte_range(begin, end, s.len, loc);
    if (!is_char_boundary(s, begin)) inside_char_fail(s, begin, true, loc);
    if (!is_char_boundary(s, end)) inside_char_fail(s, end, false, loc);
    // Only a caller that passed a good range gets here.
    panicking::panic("failed to slice string", loc);
}

}  // namespace zelk::core::str
