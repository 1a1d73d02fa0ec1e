/*
 * Defines the panics for failed checked arithmetic and for coroutines resumed too late. Each
 * passes its fixed text and the caller's location to `panic`, which goes on to `panic_fmt`, so
 * these panics may unwind. The names have to match the header's list: one declared there without a
 * definition here fails at link time once it is used.
 */
#include "core/src/panicking/panic_const.hpp"

namespace zelk::core::panicking::panic_const {

// `text` has to be a string literal: its static storage meets the demand `panic` makes on `msg`,
// and `Str` drops the closing NUL. The default for `loc` stays in the header, since C++ forbids
// giving it again here.
#define ZELK_PANIC_CONST(name, text) \
    void name(const Location& loc) { panic(text, loc); }
// Expands to a function whose body is `panic("attempt to add with overflow", loc);`.
ZELK_PANIC_CONST(panic_const_add_overflow, "attempt to add with overflow")
ZELK_PANIC_CONST(panic_const_sub_overflow, "attempt to subtract with overflow")
ZELK_PANIC_CONST(panic_const_mul_overflow, "attempt to multiply with overflow")
ZELK_PANIC_CONST(panic_const_div_overflow, "attempt to divide with overflow")
ZELK_PANIC_CONST(panic_const_rem_overflow, "attempt to calculate the remainder with overflow")
ZELK_PANIC_CONST(panic_const_neg_overflow, "attempt to negate with overflow")
ZELK_PANIC_CONST(panic_const_shl_overflow, "attempt to shift left with overflow")
ZELK_PANIC_CONST(panic_const_shr_overflow, "attempt to shift right with overflow")
ZELK_PANIC_CONST(panic_const_div_by_zero, "attempt to divide by zero")
ZELK_PANIC_CONST(panic_const_rem_by_zero,
                 "attempt to calculate the remainder with a divisor of zero")
ZELK_PANIC_CONST(panic_const_coroutine_resumed, "coroutine resumed after completion")
ZELK_PANIC_CONST(panic_const_coroutine_resumed_panic, "coroutine resumed after panicking")
ZELK_PANIC_CONST(panic_const_coroutine_resumed_drop, "coroutine resumed after async drop")
ZELK_PANIC_CONST(panic_const_async_fn_resumed, "`async fn` resumed after completion")
ZELK_PANIC_CONST(panic_const_async_fn_resumed_panic, "`async fn` resumed after panicking")
ZELK_PANIC_CONST(panic_const_async_fn_resumed_drop, "`async fn` resumed after async drop")
ZELK_PANIC_CONST(panic_const_async_gen_fn_resumed, "`async gen fn` resumed after completion")
ZELK_PANIC_CONST(panic_const_async_gen_fn_resumed_panic, "`async gen fn` resumed after panicking")
ZELK_PANIC_CONST(panic_const_async_gen_fn_resumed_drop, "`async gen fn` resumed after async drop")
ZELK_PANIC_CONST(panic_const_gen_fn_none,
                 "`gen fn` should just keep returning `None` after completion")
ZELK_PANIC_CONST(panic_const_gen_fn_none_panic,
                 "`gen fn` should just keep returning `None` after panicking")
ZELK_PANIC_CONST(panic_const_gen_fn_none_drop, "`gen fn` resumed after async drop")
#undef ZELK_PANIC_CONST

}  // namespace zelk::core::panicking::panic_const
