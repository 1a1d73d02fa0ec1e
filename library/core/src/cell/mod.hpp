// The borrow flag's errors and panics (the single-owner cells).
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::cell {

// For a refused shared borrow: the text names the borrow that stands in the way, not the one
// requested.
struct BorrowError {
    static constexpr Str DISPLAY = "RefCell already mutably borrowed";
};
// For a refused mutable borrow.
struct BorrowMutError {
    static constexpr Str DISPLAY = "RefCell already borrowed";
};
ZELK_EXPORT fmt::Result fmt_display(const BorrowError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const BorrowMutError& e, fmt::Formatter& f);

// The default argument is evaluated at the call, so the panic reports the caller's location unless
// one is passed.
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_already_borrowed(
    const panicking::Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_already_mutably_borrowed(
    const panicking::Location& loc = SourceLocation::current());

}  // namespace zelk::core::cell
