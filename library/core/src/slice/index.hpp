// Range checks of slice indexing and their panics.
#pragma once

#include "core/src/panicking.hpp"

namespace zelk::core::slice {

namespace index {

// The first slice-range message that applies to start..end on a slice of
// length len.
[[noreturn]] ZELK_EXPORT ZELK_COLD void slice_index_fail(
    usize start, usize end, usize len, const panicking::Location& loc = SourceLocation::current());

struct Range {
    usize start;
    usize end;  // exclusive
};
// "{start:?}..{end:?}", both with the caller's formatter.
ZELK_EXPORT fmt::Result fmt_debug(const Range& r, fmt::Formatter& f);

// The half-open range equal to the inclusive start..=end (already exhausted
// when `exhausted`), checked against len.
ZELK_EXPORT Range range(usize start, usize end, bool exhausted, usize len,
                        const panicking::Location& loc = SourceLocation::current());

}  // namespace index

namespace copy_from_slice_impl {
[[noreturn]] ZELK_EXPORT ZELK_COLD void len_mismatch_fail(
    usize dst_len, usize src_len, const panicking::Location& loc = SourceLocation::current());
}  // namespace copy_from_slice_impl

}  // namespace zelk::core::slice
