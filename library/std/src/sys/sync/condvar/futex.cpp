#include "std/src/sys/sync/condvar/futex.hpp"

namespace zelk::std::sys::sync::condvar::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake;
using pal::unix::futex::futex_wake_all;

void Condvar::notify_one() {
    futex.fetch_add(1, ::std::memory_order_relaxed);
    futex_wake(&futex);
}

void Condvar::notify_all() {
    futex.fetch_add(1, ::std::memory_order_relaxed);
    futex_wake_all(&futex);
}

bool Condvar::wait_optional_timeout(Mutex& mutex, Option<Duration> timeout) {
    // Read before unlocking: a notification after the unlock changes the
    // counter, so the futex wait below returns at once instead of missing it.
    u32 seq = futex.load(::std::memory_order_relaxed);
    mutex.unlock();
    bool r = futex_wait(&futex, seq, timeout);
    mutex.lock();
    return r;
}

}  // namespace zelk::std::sys::sync::condvar::futex
