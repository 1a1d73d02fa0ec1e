// Process-private futex wait and wake: the kernel primitive under every lock.
#pragma once

#include <atomic>

#include "core/src/option.hpp"

namespace zelk::std::sys::pal::unix::futex {

using Futex = ::std::atomic<u32>;
static_assert(sizeof(Futex) == 4 && alignof(Futex) == 4);

// A relative timeout: whole seconds and nanoseconds below 1e9, the fields of
// `core::time::Duration`, which replaces this type once it exists.
struct Timeout {
    u64 secs;
    u32 nanos;
};

// An absolute point on the monotonic clock, as the kernel reads it.
struct Deadline {
    i64 sec;
    i64 nsec;
    constexpr bool operator==(const Deadline&) const = default;
};

// `now + t`, or `None` when the sum does not fit: such a wait has no timeout.
ZELK_EXPORT Option<Deadline> deadline_after(Deadline now, Timeout t);

// Sleeps while `*word == expected`. False only when the timeout elapsed; a
// wake-up, a changed value, a spurious return or any other error is true.
ZELK_EXPORT bool futex_wait(const Futex* word, u32 expected, Option<Timeout> timeout);
// Wakes at most one sleeper; true if the kernel woke one.
ZELK_EXPORT bool futex_wake(const Futex* word);
ZELK_EXPORT void futex_wake_all(const Futex* word);

}  // namespace zelk::std::sys::pal::unix::futex
