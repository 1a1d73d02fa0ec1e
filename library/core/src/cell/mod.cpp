/*
 * Formats the two borrow errors and raises them as panics, whose messages go through the same
 * Display text.
 */
#include "core/src/cell/mod.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::core::cell {

fmt::Result fmt_display(const BorrowError& e, fmt::Formatter& f) { return f.pad(e.DISPLAY); }
fmt::Result fmt_display(const BorrowMutError& e, fmt::Formatter& f) { return f.pad(e.DISPLAY); }

// A mutable borrow was refused, so the message is BorrowMutError's "RefCell already borrowed".
void panic_already_borrowed(const panicking::Location& loc) {
    panicking::panic_fmt(fmt::format_args<"{}">(BorrowMutError{}), loc);
}

void panic_already_mutably_borrowed(const panicking::Location& loc) {
    panicking::panic_fmt(fmt::format_args<"{}">(BorrowError{}), loc);
}

}  // namespace zelk::core::cell
