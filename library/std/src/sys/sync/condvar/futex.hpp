// The condition variable core: a wrapping sequence counter that each
// notification increments. Spurious wake-ups are the caller's concern.
#pragma once

#include "std/src/sys/sync/mutex/futex.hpp"

namespace zelk::std::sys::sync::condvar::futex {

using pal::unix::futex::Duration;
using sync::mutex::futex::Mutex;

class Condvar {
public:
    constexpr Condvar() = default;
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    ZELK_EXPORT void notify_one();
    ZELK_EXPORT void notify_all();

    // `mutex` is held on entry and again on return, even after a time-out.
    void wait(Mutex& mutex) { wait_optional_timeout(mutex, None); }
    // False when the timeout elapsed.
    bool wait_timeout(Mutex& mutex, Duration t) { return wait_optional_timeout(mutex, Some(t)); }
    ZELK_EXPORT bool wait_optional_timeout(Mutex& mutex, Option<Duration> timeout);

    Futex futex{0};
};

}  // namespace zelk::std::sys::sync::condvar::futex
