/*
 * Puts threads to sleep on a 32-bit word and wakes them through the private futex call. Waiters
 * may return early, so callers must check the word again in a loop.
 */
#include "std/src/sys/pal/unix/futex.hpp"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zelk::std::sys::pal::unix::futex {

bool futex_wait(const Futex* word, u32 expected, Option<Duration> timeout) {
    timespec ts{};
    const timespec* abs = nullptr;
    if (timeout.is_some()) {
        // Computed once, so retries after EINTR keep the same deadline. An unrepresentable one
        // leaves abs null, which waits without limit.
        Option<Timespec> d = deadline_after(Timespec::now(time::CLOCK_MONOTONIC_ID), *timeout);
        if (d.is_some()) {
            ts.tv_sec = d->tv_sec;
            ts.tv_nsec = static_cast<long>(d->tv_nsec);
            abs = &ts;
        }
    }
    for (;;) {
        // Only a shortcut: the kernel compares the word again before sleeping, so a change in
        // between returns EAGAIN, reported as true.
        if (word->load(::std::memory_order_relaxed) != expected) return true;
        // The bitset form takes an absolute deadline on the monotonic clock.
        long r = ::syscall(SYS_futex, word, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, abs,
                           nullptr, FUTEX_BITSET_MATCH_ANY);
        if (r >= 0) return true;
        int e = errno;
        if (e == ETIMEDOUT) return false;
        if (e != EINTR) return true;
    }
}

bool futex_wake(const Futex* word) {
    return ::syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1) > 0;
}

void futex_wake_all(const Futex* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT32_MAX);
}

}  // namespace zelk::std::sys::pal::unix::futex
