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
extern "C" [[noreturn]] ZELK_EXPORT void zelk_begin_unwind(
    const core::panic::panic_info::PanicInfo* info);
}

namespace zelk::core::panicking {

using panic::Location;

[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_fmt(
    fmt::Arguments msg, const Location& loc = ::std::source_location::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind_fmt(fmt::Arguments msg,
                                                           bool suppress_backtrace,
                                                           const Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic(
    Str msg, const Location& loc = ::std::source_location::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind(Str msg);
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind_at(Str msg, bool suppress_backtrace,
                                                          const Location& loc);
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_nounwind_nobacktrace(Str msg);
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_cannot_unwind();
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_in_cleanup();

}  // namespace zelk::core::panicking

namespace zelk::core::option {
[[noreturn]] ZELK_EXPORT ZELK_COLD void unwrap_failed(
    const panic::Location& loc = ::std::source_location::current());
[[noreturn]] ZELK_EXPORT ZELK_COLD void expect_failed(
    Str msg, const panic::Location& loc = ::std::source_location::current());
}  // namespace zelk::core::option

namespace zelk::core::result {
// "{}: {:?}" of the text and the error.
[[noreturn]] ZELK_EXPORT ZELK_COLD void unwrap_failed(
    Str msg, fmt::DebugRef error, const panic::Location& loc = ::std::source_location::current());
}  // namespace zelk::core::result
