// Process-private futex wait and wake: the kernel primitive under every lock.
#pragma once

#include <atomic>

#include "core/src/option.hpp"
#include "core/src/time.hpp"
#include "std/src/sys/pal/unix/time.hpp"

namespace zelk::std::sys::pal::unix::futex {

using core::time::Duration;
using time::Timespec;

using Futex = ::std::atomic<u32>;
static_assert(sizeof(Futex) == 4 && alignof(Futex) == 4);

// The absolute deadline `now + timeout` on the monotonic clock, or `None`
// when it cannot be represented: seconds beyond the signed 64-bit range, or a
// sum (or its carried second) that overflows. `None` means no timeout.
constexpr Option<Timespec> deadline_after(const Timespec& now, const Duration& timeout) {
    if (timeout.as_secs() > static_cast<u64>(INT64_MAX)) return None;
    return now.checked_add_duration(timeout);
}

// Sleeps while `*word == expected`. False only when the timeout elapsed; a
// wake-up, a changed value, a spurious return or any other error is true.
ZELK_EXPORT bool futex_wait(const Futex* word, u32 expected, Option<Duration> timeout);
// Wakes at most one sleeper; true if the kernel woke one.
ZELK_EXPORT bool futex_wake(const Futex* word);
ZELK_EXPORT void futex_wake_all(const Futex* word);

}  // namespace zelk::std::sys::pal::unix::futex
