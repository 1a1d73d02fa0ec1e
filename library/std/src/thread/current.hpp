// The current-thread slot: one word per thread, 0 (none yet), 1 (being
// created), 2 (destroyed with the thread's local data) or the address of the
// thread's handle record, which the slot owns one reference of.
#pragma once

#include "core/src/option.hpp"
#include "std/src/thread/thread.hpp"

namespace zelk::std::thread::current {

inline constexpr usize NONE = 0;
inline constexpr usize BUSY = 1;
inline constexpr usize DESTROYED = 2;

// The handle of the calling thread, created on first use. Panics after the
// thread's local data was destroyed.
ZELK_EXPORT Thread current(SourceLocation loc = SourceLocation::current());
// Like `current`, but a destroyed slot gives a fresh unnamed handle with the
// thread's identifier.
ZELK_EXPORT Thread current_or_unnamed();

// The start routine's step: the slot takes `thread` (and its identifier).
// Aborts when the thread already has a handle or another identifier.
ZELK_EXPORT void set_current(Thread thread);

// At thread exit: the slot becomes destroyed and its reference is released.
ZELK_EXPORT void drop_current();

// The raw slot value, for tests and the panic report.
ZELK_EXPORT usize slot();

namespace detail {
ZELK_EXPORT Option<Str> current_name();
}

// Calls `f(Option<Str>)` with the current thread's name, taking no reference:
// the handle's name; else "main" when the identifier is the main thread's;
// else none.
template <class F>
decltype(auto) with_current_name(F&& f) {
    return static_cast<F&&>(f)(detail::current_name());
}

}  // namespace zelk::std::thread::current
