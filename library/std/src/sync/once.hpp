// Runs a piece of code exactly once per object, however many threads ask.
// Constant-initialised; the completed case is one acquire load, inlined.
#pragma once

#include <utility>

#include "core/src/fmt/builders.hpp"
#include "std/src/sys/sync/once/futex.hpp"

namespace zelk::std::sync::once {

using OnceState = sys::sync::once::futex::OnceState;

class Once {
public:
    constexpr Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // Panics with "Once instance has previously been poisoned" on a poisoned once.
    template <class F>
    void call_once(F&& f, SourceLocation loc = SourceLocation::current()) {
        if (inner.is_completed()) return;
        inner.call(
            false, [&f](OnceState&) { ::std::forward<F>(f)(); }, loc);
    }
    // Also runs on a poisoned once; `f` sees whether it was.
    template <class F>
    void call_once_force(F&& f, SourceLocation loc = SourceLocation::current()) {
        if (inner.is_completed()) return;
        inner.call(
            true, [&f](OnceState& s) { ::std::forward<F>(f)(s); }, loc);
    }
    bool is_completed() const { return inner.is_completed(); }
    void wait(SourceLocation loc = SourceLocation::current()) {
        if (!inner.is_completed()) inner.wait(false, loc);
    }
    void wait_force(SourceLocation loc = SourceLocation::current()) {
        if (!inner.is_completed()) inner.wait(true, loc);
    }

    sys::sync::once::futex::Once inner;
};

inline core::fmt::Result fmt_debug(const Once&, core::fmt::Formatter& f) {
    return f.debug_struct("Once").finish_non_exhaustive();
}

}  // namespace zelk::std::sync::once

namespace zelk::std::sync {
using once::Once;
using once::OnceState;
}  // namespace zelk::std::sync
