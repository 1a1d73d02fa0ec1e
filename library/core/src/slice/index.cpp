/*
 * Checks range bounds against a slice length and reports a failed check as a panic at the given
 * location. `range` makes an inclusive range half-open and passes failing bounds to
 * `slice_index_fail`, which compares them again to pick the message.
 */
#include "core/src/slice/index.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::core::slice {

void index::slice_index_fail(usize start, usize end, usize len, const panicking::Location& loc) {
    if (start > len)
        panicking::panic_fmt(
            fmt::format_args<"range start index {} out of range for slice of length {}">(start,
                                                                                         len),
            loc);
    if (end > len)
        panicking::panic_fmt(
            fmt::format_args<"range end index {} out of range for slice of length {}">(end, len),
            loc);
    if (start > end)
        panicking::panic_fmt(
            fmt::format_args<"slice index starts at {} but ends at {}">(start, end), loc);
    // An inclusive range whose end is the length.
    panicking::panic_fmt(
        fmt::format_args<"range end index {} out of range for slice of length {}">(end, len), loc);
}

index::Range index::range(usize start, usize end, bool exhausted, usize len,
                          const panicking::Location& loc) {
    usize exclusive_end;
    if (exhausted) {
        // Passing 0 as the start makes the message name the end, even when `start` is out of range
        // too.
        if (end > len) slice_index_fail(0, end, len, loc);
        exclusive_end = end;
    } else {
        // Rejecting `end == len` here keeps `end + 1` within `len`, so it cannot overflow; such an
        // end reaches the last panic of `slice_index_fail`.
        if (end >= len) slice_index_fail(0, end, len, loc);
        exclusive_end = end + 1;
    }
    // Equal bounds pass as an empty range; start 4 with inclusive end 2 and length 5 reports
    // "starts at 4 but ends at 3".
    if (start > exclusive_end) slice_index_fail(start, exclusive_end, len, loc);
    return Range{start, exclusive_end};
}

fmt::Result index::fmt_debug(const Range& r, fmt::Formatter& f) {
    fmt::Result res = fmt::fmt_debug(r.start, f);
    if (res.is_err()) return res;
    res = f.write_str("..");
    if (res.is_err()) return res;
    return fmt::fmt_debug(r.end, f);
}

void copy_from_slice_impl::len_mismatch_fail(usize dst_len, usize src_len,
                                             const panicking::Location& loc) {
    panicking::panic_fmt(
        fmt::format_args<"copy_from_slice: source slice length ({}) does not match destination "
                         "slice length ({})">(src_len, dst_len),
        loc);
}

}  // namespace zelk::core::slice
