#include "core/src/str/mod.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::str {

void slice_error_fail(Str s, usize begin, usize end, const panic::Location& loc) {
    slice_error_fail_rt(s, begin, end, loc);
}

void slice_error_fail_ct(Str, usize, usize, const panic::Location& loc) {
    panicking::panic("failed to slice string", loc);
}

void slice_error_fail_rt(Str s, usize begin, usize end, const panic::Location& loc) {
    // Fixed parts until the formatting engine supplies the arguments.
    if (begin > s.len) panicking::panic("start byte index is out of bounds for string", loc);
    if (end > s.len) panicking::panic("end byte index is out of bounds for string", loc);
    if (begin > end) panicking::panic("byte range starts after it ends", loc);
    if (!is_char_boundary(s, begin))
        panicking::panic("start byte index is not a char boundary", loc);
    panicking::panic("end byte index is not a char boundary", loc);
}

}  // namespace zelk::core::str
