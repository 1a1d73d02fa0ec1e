/*
 * Raises the panics for the vector's failed index and range checks. The functions are not
 * templates, so one copy of the cold message code serves vectors of every element type. None of
 * them returns, so the checks that call them need no path for carrying on with a bad index.
 */
#include "alloc/src/vec/mod.hpp"

#include "core/src/fmt/mod.hpp"
#include "core/src/slice/index.hpp"

namespace zelk::alloc::vec {

namespace fmt = core::fmt;

void insert_::assert_failed(usize index, usize len, const core::panic::Location& loc) {
    core::panicking::panic_fmt(
        fmt::format_args<"insertion index (is {}) should be <= len (is {})">(index, len), loc);
}

void remove_::assert_failed(usize index, usize len, const core::panic::Location& loc) {
    core::panicking::panic_fmt(
        fmt::format_args<"removal index (is {}) should be < len (is {})">(index, len), loc);
}

void swap_remove_::assert_failed(usize index, usize len, const core::panic::Location& loc) {
    core::panicking::panic_fmt(
        fmt::format_args<"swap_remove index (is {}) should be < len (is {})">(index, len), loc);
}

// Splitting at the length itself is allowed: with 3 elements, `at` 3 gives an empty tail, and 4
// ends here.
void split_off_::assert_failed(usize at, usize len, const core::panic::Location& loc) {
    core::panicking::panic_fmt(
        fmt::format_args<"`at` split index (is {}) should be <= len (is {})">(at, len), loc);
}

void range_fail(usize start, usize end, usize len, const core::panic::Location& loc) {
    core::slice::index::slice_index_fail(start, end, len, loc);
}

void index_out_of_bounds(usize index, usize len, const core::panic::Location& loc) {
    core::panicking::panic_bounds_check(index, len, loc);
}

}  // namespace zelk::alloc::vec
