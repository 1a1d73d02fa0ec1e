// Entry points through which the freestanding layer reports a violated
// contract. They build a `PanicInfo` and hand it to the handler that the OS
// layer provides (`__zelkc::zelk_begin_unwind`).
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::panic::panic_info {

struct PanicInfo {
    const fmt::Arguments* message;
    const Location* location;
    bool unwind_allowed;
    bool suppress_backtrace;
};

}  // namespace zelk::core::panic::panic_info

namespace zelk::__zelkc {
extern "C" {
[[noreturn]] ZELK_EXPORT void zelk_begin_unwind(const core::panic::panic_info::PanicInfo* info);
// Calls f(data). Returns null when it returned, or the exception that unwound
// out of it, for `__zelk_panic_cleanup`.
ZELK_EXPORT void* __zelk_try(void (*f)(void*), void* data);
}
}  // namespace zelk::__zelkc

namespace zelk::core::panicking {

using panic::Location;

[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_fmt(fmt::Arguments msg,
                                                  const Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind_fmt(fmt::Arguments msg,
                                                           bool suppress_backtrace,
                                                           const Location& loc);
// `msg` must be text of static storage: a catcher keeps the payload, which
// points at it, after the panicking frames are gone. Messages built at run
// time go through `panic_fmt` with a template.
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic(Str msg,
                                              const Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind(Str msg);
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind_at(Str msg, bool suppress_backtrace,
                                                          const Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind_nobacktrace(Str msg);
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_cannot_unwind();
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_in_cleanup();

}  // namespace zelk::core::panicking

namespace zelk::core::option {
[[noreturn]] ZELK_EXPORT ZELK_COLD void unwrap_failed(
    const panic::Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void expect_failed(
    Str msg, const panic::Location& loc = SourceLocation::current());
}  // namespace zelk::core::option

namespace zelk::core::result {
// "{}: {:?}" of the text and the error.
[[noreturn]] ZELK_EXPORT ZELK_COLD void unwrap_failed(
    Str msg, fmt::DebugRef error, const panic::Location& loc = SourceLocation::current());
}  // namespace zelk::core::result

namespace zelk::core::panicking {

[[noreturn]] ZELK_EXPORT ZELK_COLD void const_panic_fmt(
    fmt::Arguments msg, const Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_bounds_check(
    usize index, usize len, const Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_misaligned_pointer_dereference(
    usize required, usize found, const Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_null_pointer_dereference(
    const Location& loc = SourceLocation::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_invalid_enum_construction(
    u128 value, const Location& loc = SourceLocation::current());

enum class AssertKind : u8 { Eq = 0, Ne = 1, Match = 2 };

// The assertion messages; `args` is the caller's own message, if any.
[[noreturn]] ZELK_EXPORT ZELK_COLD void assert_failed_inner(
    AssertKind kind, fmt::DebugRef left, fmt::DebugRef right, const fmt::Arguments* args,
    const Location& loc = SourceLocation::current());

template <class T, class U>
[[noreturn]] void assert_failed(AssertKind kind, const T& left, const U& right,
                                const fmt::Arguments* args = nullptr,
                                const Location& loc = SourceLocation::current()) {
    assert_failed_inner(kind, fmt::DebugRef::of(left), fmt::DebugRef::of(right), args, loc);
}

namespace assert_matches_failed {
// A pattern's text, whose Debug form is the text itself, unquoted.
struct Pattern {
    Str text;
};
ZELK_EXPORT fmt::Result fmt_debug(const Pattern& p, fmt::Formatter& f);
}  // namespace assert_matches_failed

template <class T>
[[noreturn]] void assert_matches_failed_(const T& left, Str pattern,
                                         const fmt::Arguments* args = nullptr,
                                         const Location& loc = SourceLocation::current()) {
    assert_matches_failed::Pattern p{pattern};
    assert_failed_inner(AssertKind::Match, fmt::DebugRef::of(left), fmt::DebugRef::of(p), args,
                        loc);
}

}  // namespace zelk::core::panicking
