// Parking, sleeping and yielding on the calling thread.
#pragma once

#include "core/src/num/nonzero.hpp"
#include "core/src/time.hpp"
#include "std/src/io/error.hpp"
#include "std/src/time.hpp"

namespace zelk::std::thread::functions {

using core::time::Duration;

// Blocks until this thread's handle is unparked (or spuriously). A panic
// escaping it ends the process.
ZELK_EXPORT void park();
// Like `park`, returning at the latest after `d` (possibly earlier).
ZELK_EXPORT void park_timeout(Duration d);
ZELK_EXPORT void park_timeout_ms(u32 ms);

// Sleeps at least `d`; a signal handler interrupting it does not shorten it.
ZELK_EXPORT void sleep(Duration d);
ZELK_EXPORT void sleep_ms(u32 ms);
// Sleeps until the monotonic clock reaches `deadline`.
ZELK_EXPORT void sleep_until(time::Instant deadline);
ZELK_EXPORT void yield_now();

// How many threads this process can usefully run at once: the processors it
// may run on, capped by its control group's CPU quota (never below 1). The
// control-group files are read on every call.
ZELK_EXPORT io::Result<core::num::NonZero<usize>> available_parallelism();

// Dropped only when a panic unwinds through the guarded operation: ends the
// process.
struct PanicGuard {
    PanicGuard() = default;
    PanicGuard(const PanicGuard&) = delete;
    ZELK_EXPORT ~PanicGuard();
    void forget() { armed = false; }
    bool armed = true;
};

}  // namespace zelk::std::thread::functions

namespace zelk::std::thread {
using functions::available_parallelism;
using functions::park;
using functions::park_timeout;
using functions::park_timeout_ms;
using functions::sleep;
using functions::sleep_ms;
using functions::sleep_until;
using functions::yield_now;
}  // namespace zelk::std::thread
