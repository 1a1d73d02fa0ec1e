// The fixed panics that compiled code calls for checked arithmetic and for
// resuming a finished coroutine; each takes only the caller's location.
#pragma once

#include "core/src/panicking.hpp"

namespace zelk::core::panicking::panic_const {

// `[[noreturn]]` has to be on the first declaration, which is this one. The default argument is
// evaluated at each call site, so `loc` names the caller; the `Location` converted from it is a
// temporary that lives until the call's full expression ends, long enough for a call that does not
// return.
#define ZELK_PANIC_CONST(name) \
    [[noreturn]] ZELK_EXPORT ZELK_COLD void name(const Location& loc = SourceLocation::current());
// The macro supplies the semicolon, so entries carry none. A new entry also needs its text in the
// source file's list.
ZELK_PANIC_CONST(panic_const_add_overflow)
ZELK_PANIC_CONST(panic_const_sub_overflow)
ZELK_PANIC_CONST(panic_const_mul_overflow)
ZELK_PANIC_CONST(panic_const_div_overflow)
ZELK_PANIC_CONST(panic_const_rem_overflow)
ZELK_PANIC_CONST(panic_const_neg_overflow)
ZELK_PANIC_CONST(panic_const_shl_overflow)
ZELK_PANIC_CONST(panic_const_shr_overflow)
ZELK_PANIC_CONST(panic_const_div_by_zero)
ZELK_PANIC_CONST(panic_const_rem_by_zero)
ZELK_PANIC_CONST(panic_const_coroutine_resumed)
ZELK_PANIC_CONST(panic_const_coroutine_resumed_panic)
ZELK_PANIC_CONST(panic_const_coroutine_resumed_drop)
ZELK_PANIC_CONST(panic_const_async_fn_resumed)
ZELK_PANIC_CONST(panic_const_async_fn_resumed_panic)
ZELK_PANIC_CONST(panic_const_async_fn_resumed_drop)
ZELK_PANIC_CONST(panic_const_async_gen_fn_resumed)
ZELK_PANIC_CONST(panic_const_async_gen_fn_resumed_panic)
ZELK_PANIC_CONST(panic_const_async_gen_fn_resumed_drop)
ZELK_PANIC_CONST(panic_const_gen_fn_none)
ZELK_PANIC_CONST(panic_const_gen_fn_none_panic)
ZELK_PANIC_CONST(panic_const_gen_fn_none_drop)
#undef ZELK_PANIC_CONST

}  // namespace zelk::core::panicking::panic_const
