// The fixed panics of the integer helpers.
#pragma once

#include "core/src/panicking.hpp"

namespace zelk::core::num::imp {

namespace overflow_panic {
using panicking::Location;
// The default argument is evaluated at each call, so a caller that passes no loc still gets a
// location taken for that call.
#define ZELK_OVERFLOW_PANIC(name) \
    [[noreturn]] ZELK_EXPORT ZELK_COLD void name(const Location& loc = SourceLocation::current());
// Each name listed here needs its line with a text in the .cpp, or a call to it does not link.
ZELK_OVERFLOW_PANIC(add)
ZELK_OVERFLOW_PANIC(sub)
ZELK_OVERFLOW_PANIC(mul)
ZELK_OVERFLOW_PANIC(div)
ZELK_OVERFLOW_PANIC(rem)
ZELK_OVERFLOW_PANIC(neg)
ZELK_OVERFLOW_PANIC(shl)
ZELK_OVERFLOW_PANIC(shr)
ZELK_OVERFLOW_PANIC(cast_integer)
#undef ZELK_OVERFLOW_PANIC
}  // namespace overflow_panic

namespace int_sqrt {
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_for_negative_argument(
    const panicking::Location& loc = SourceLocation::current());
}
namespace int_log10 {
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_for_nonpositive_argument(
    const panicking::Location& loc = SourceLocation::current());
}

}  // namespace zelk::core::num::imp
