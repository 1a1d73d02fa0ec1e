// Entry points through which the freestanding layer reports a violated
// contract. They build a `PanicInfo` and hand it to the handler that the OS
// layer provides (`__zelkc::zelk_begin_unwind`).
//
// Until the formatting engine exists the message is plain text; the template
// form (`Arguments`) replaces `PanicInfo::message` when it lands.
#pragma once

#include "core/src/panic/location.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::panic::panic_info {

struct PanicInfo {
    Str message;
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
// The error's Debug form joins the message once the formatting engine exists.
[[noreturn]] ZELK_EXPORT ZELK_COLD void unwrap_failed(
    Str msg, const panic::Location& loc = ::std::source_location::current());
}  // namespace zelk::core::result
