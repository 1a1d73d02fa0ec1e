#include "std/src/sys/pal/unix/time.hpp"

#include <time.h>

#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/io/error.hpp"

namespace zelk::std::sys::pal::unix::time {

static_assert(CLOCK_REALTIME_ID == CLOCK_REALTIME && CLOCK_MONOTONIC_ID == CLOCK_MONOTONIC);

namespace {
// `.unwrap()` of the failed read: the unwrap text and the error's Debug form.
[[noreturn]] ZELK_COLD void clock_read_failed(io::error::Error e) {
    core::result::unwrap_failed("called `Result::unwrap()` on an `Err` value",
                                core::fmt::DebugRef::of(e));
}
}  // namespace

Timespec Timespec::now(i32 clock) {
    struct timespec ts;
    if (::clock_gettime(clock, &ts) != 0) clock_read_failed(io::error::Error::last_os_error());
    // Compared as unsigned, so that a negative field fails too.
    if (static_cast<u64>(ts.tv_nsec) >= core::time::NANOS_PER_SEC)
        clock_read_failed(
            io::error::Error::from_static_message(io::error::const_error::INVALID_TIMESTAMP));
    return Timespec{static_cast<i64>(ts.tv_sec), static_cast<u32>(ts.tv_nsec)};
}

}  // namespace zelk::std::sys::pal::unix::time
