/*
 * Turns a reported failure into a `PanicInfo` and passes it to `__zelkc::zelk_begin_unwind`, which
 * does not return. Every path ends in `panic_fmt`, which allows unwinding, or in
 * `panic_nounwind_fmt`, which forbids it. The other panic functions settle the message, the
 * location and the backtrace flag on the way there.
 */
#include "core/src/panicking.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::core::panicking {

namespace {
// Reported by `panic_nounwind`, which takes no location: the position is the same whoever calls
// it.
constexpr Location NOUNWIND_LOCATION{Str("library/core/src/panicking"), 225, 5};
constexpr Location NOBACKTRACE_LOCATION{Str("library/core/src/panicking"), 233, 5};
}  // namespace

void panic_fmt(fmt::Arguments msg, const Location& loc) {
    // The info points at the by-value `msg` and at the caller's `loc`, so it holds only while this
    // frame exists; a handler that unwinds must not keep these pointers beyond that.
    const core::panic::panic_info::PanicInfo info{&msg, &loc, true, false};
    __zelkc::zelk_begin_unwind(&info);
}

void panic_nounwind_fmt(fmt::Arguments msg, bool suppress_backtrace, const Location& loc) {
    const core::panic::panic_info::PanicInfo info{&msg, &loc, false, suppress_backtrace};
    __zelkc::zelk_begin_unwind(&info);
}

void panic(Str msg, const Location& loc) { panic_fmt(fmt::Arguments::from_str(msg), loc); }

void panic_nounwind_at(Str msg, bool suppress_backtrace, const Location& loc) {
    panic_nounwind_fmt(fmt::Arguments::from_str(msg), suppress_backtrace, loc);
}

void panic_nounwind(Str msg) { panic_nounwind_at(msg, false, NOUNWIND_LOCATION); }

void panic_nounwind_nobacktrace(Str msg) { panic_nounwind_at(msg, true, NOBACKTRACE_LOCATION); }

void panic_cannot_unwind() { panic_nounwind("panic in a function that cannot unwind"); }

void panic_in_cleanup() { panic_nounwind_nobacktrace("panic in a destructor during cleanup"); }

}  // namespace zelk::core::panicking

namespace zelk::core::option {
void unwrap_failed(const panic::Location& loc) {
    panicking::panic("called `Option::unwrap()` on a `None` value", loc);
}
void expect_failed(Str msg, const panic::Location& loc) {
    // Going through a template lets `msg` be text built at run time, which `panic` does not
    // accept.
    panicking::panic_fmt(fmt::format_args<"{}">(msg), loc);
}
}  // namespace zelk::core::option

namespace zelk::core::result {
void unwrap_failed(Str msg, fmt::DebugRef error, const panic::Location& loc) {
    panicking::panic_fmt(fmt::format_args<"{}: {:?}">(msg, error), loc);
}
}  // namespace zelk::core::result

namespace zelk::core::panicking {

void const_panic_fmt(fmt::Arguments msg, const Location& loc) {
    panic_fmt(fmt::format_args<"{}">(msg), loc);
}

void panic_bounds_check(usize index, usize len, const Location& loc) {
    // The message names the length first, the reverse of the parameters: index 5 with len 3 gives
    // "the len is 3 but the index is 5".
    panic_fmt(
        fmt::format_args<"index out of bounds: the len is {} but the index is {}">(len, index),
        loc);
}

void panic_misaligned_pointer_dereference(usize required, usize found, const Location& loc) {
    // Both numbers print in hexadecimal with a prefix: required 8 and found 4097 give "a multiple
    // of 0x8 but is 0x1001".
    panic_nounwind_fmt(
        fmt::format_args<"misaligned pointer dereference: address must be a multiple of {:#x} "
                         "but is {:#x}">(required, found),
        false, loc);
}

void panic_null_pointer_dereference(const Location& loc) {
    panic_nounwind_fmt(fmt::Arguments::from_str("null pointer dereference occurred"), false, loc);
}

void panic_invalid_enum_construction(u128 value, const Location& loc) {
    panic_nounwind_fmt(
        fmt::format_args<"trying to construct an enum from an invalid value {:#x}">(value), false,
        loc);
}

void assert_failed_inner(AssertKind kind, fmt::DebugRef left, fmt::DebugRef right,
                         const fmt::Arguments* args, const Location& loc) {
    // Any kind other than `Eq` and `Ne` reads as "matches".
    Str op = kind == AssertKind::Eq   ? Str("==")
             : kind == AssertKind::Ne ? Str("!=")
                                      : Str("matches");
    // No else is needed, as `panic_fmt` does not return.
    if (args != nullptr)
        panic_fmt(
            fmt::format_args<"assertion `left {} right` failed: {}\n  left: {:?}\n right: {:?}">(
                op, *args, left, right),
            loc);
    panic_fmt(fmt::format_args<"assertion `left {} right` failed\n  left: {:?}\n right: {:?}">(
                  op, left, right),
              loc);
}

fmt::Result assert_matches_failed::fmt_debug(const Pattern& p, fmt::Formatter& f) {
    // `write_str` adds no quotes, so the pattern `Some(_)` shows as ` right: Some(_)` in the
    // assertion message.
    return f.write_str(p.text);
}

}  // namespace zelk::core::panicking

// GCC's landing pads call this when a destructor that may panic (a box, a
// vector of values whose drop may panic) panics while a frame of the library
// is already unwinding; the language's answer to that is this abort. Hidden:
// a program's own C++ runtime keeps its `std::terminate`.
namespace std {
[[noreturn]] void terminate() noexcept { ::zelk::core::panicking::panic_in_cleanup(); }
}  // namespace std
