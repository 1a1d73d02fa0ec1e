/*
 * Defines the panics that integer helpers end in: one function for each overflowing operation,
 * stamped out by a macro, and two for arguments outside a function's domain, all handing a fixed
 * text and the given location to panicking::panic.
 */
#include "core/src/num/imp/overflow_panic.hpp"

namespace zelk::core::num::imp {

namespace overflow_panic {
// Location needs no qualifier here because the header's using declaration is in this same
// namespace; the two functions after it have to spell out panicking::Location.
#define ZELK_OVERFLOW_PANIC(name, text) \
    void name(const Location& loc) { panicking::panic(text, loc); }
ZELK_OVERFLOW_PANIC(add, "attempt to add with overflow")
ZELK_OVERFLOW_PANIC(sub, "attempt to subtract with overflow")
ZELK_OVERFLOW_PANIC(mul, "attempt to multiply with overflow")
ZELK_OVERFLOW_PANIC(div, "attempt to divide with overflow")
ZELK_OVERFLOW_PANIC(rem, "attempt to calculate the remainder with overflow")
ZELK_OVERFLOW_PANIC(neg, "attempt to negate with overflow")
ZELK_OVERFLOW_PANIC(shl, "attempt to shift left with overflow")
ZELK_OVERFLOW_PANIC(shr, "attempt to shift right with overflow")
ZELK_OVERFLOW_PANIC(cast_integer, "attempt to cast integer with overflow")
#undef ZELK_OVERFLOW_PANIC
}  // namespace overflow_panic

void int_sqrt::panic_for_negative_argument(const panicking::Location& loc) {
    panicking::panic("argument of integer square root cannot be negative", loc);
}

void int_log10::panic_for_nonpositive_argument(const panicking::Location& loc) {
    panicking::panic("argument of integer logarithm must be positive", loc);
}

}  // namespace zelk::core::num::imp
