#include "std/src/sys/pal/unix/time.hpp"

#include <time.h>

#include "core/src/panicking.hpp"

namespace zelk::std::sys::pal::unix::time {

static_assert(CLOCK_REALTIME_ID == CLOCK_REALTIME && CLOCK_MONOTONIC_ID == CLOCK_MONOTONIC);

Timespec Timespec::now(i32 clock) {
    struct timespec ts;
    // The unwrap text is followed by the I/O error's Debug form once I/O
    // errors exist.
    if (::clock_gettime(clock, &ts) != 0)
        core::panicking::panic("called `Result::unwrap()` on an `Err` value");
    // Compared as unsigned, so that a negative field fails too.
    if (static_cast<u64>(ts.tv_nsec) >= core::time::NANOS_PER_SEC)
        core::panicking::panic("called `Result::unwrap()` on an `Err` value");
    return Timespec{static_cast<i64>(ts.tv_sec), static_cast<u32>(ts.tv_nsec)};
}

}  // namespace zelk::std::sys::pal::unix::time
