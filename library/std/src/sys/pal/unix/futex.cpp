#include "std/src/sys/pal/unix/futex.hpp"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zelk::std::sys::pal::unix::futex {

Option<Deadline> deadline_after(Deadline now, Timeout t) {
    if (t.secs > static_cast<u64>(INT64_MAX)) return None;
    i64 sec;
    if (__builtin_add_overflow(now.sec, static_cast<i64>(t.secs), &sec)) return None;
    i64 nsec = now.nsec + static_cast<i64>(t.nanos);
    if (nsec > 999'999'999) {
        if (__builtin_add_overflow(sec, i64{1}, &sec)) return None;
        nsec -= 1'000'000'000;
    }
    return Deadline{sec, nsec};
}

bool futex_wait(const Futex* word, u32 expected, Option<Timeout> timeout) {
    timespec ts{};
    const timespec* abs = nullptr;
    if (timeout.is_some()) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        Option<Deadline> d = deadline_after(Deadline{now.tv_sec, now.tv_nsec}, *timeout);
        if (d.is_some()) {
            ts.tv_sec = d->sec;
            ts.tv_nsec = d->nsec;
            abs = &ts;
        }
    }
    for (;;) {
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
