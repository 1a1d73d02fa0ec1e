// The condition variable of the poisoning mutex. A wait gives the guard back,
// inside a poison error when the mutex was poisoned meanwhile.
#pragma once

#include <utility>

#include "core/src/fmt/builders.hpp"
#include "std/src/sync/poison/mutex.hpp"
#include "std/src/sys/sync/condvar/futex.hpp"
#include "std/src/time.hpp"

namespace zelk::std::sync::poison {

using core::time::Duration;

// Whether a timed wait returned because its time was up.
struct WaitTimeoutResult {
    bool timed_out_;
    bool timed_out() const { return timed_out_; }
};

template <class G>
struct TimedGuard {
    G guard;
    WaitTimeoutResult result;
};

class Condvar {
public:
    constexpr Condvar() = default;

    template <class T>
    LockResult<MutexGuard<T>> wait(MutexGuard<T> g) {
        Mutex<T>& m = g.mutex();
        inner_.wait(m.raw());
        return map_result(m.is_poisoned(), ::std::move(g));
    }
    // Waits until `pred(value)` is false.
    template <class T, class Pred>
    LockResult<MutexGuard<T>> wait_while(MutexGuard<T> g, Pred pred) {
        Mutex<T>& m = g.mutex();
        while (pred(*g)) inner_.wait(m.raw());
        return map_result(m.is_poisoned(), ::std::move(g));
    }
    // Timed out when the time was up; a notification, or a spurious wake-up,
    // returns early. A timeout too large for the clock waits without one.
    template <class T>
    LockResult<TimedGuard<MutexGuard<T>>> wait_timeout(MutexGuard<T> g, Duration dur) {
        Mutex<T>& m = g.mutex();
        bool woken = inner_.wait_timeout(m.raw(), dur);
        return map_result(m.is_poisoned(), TimedGuard<MutexGuard<T>>{::std::move(g), {!woken}});
    }
    // Waits while `pred(value)` holds, for at most `dur` in all; timed out
    // when the predicate still holds at the end.
    template <class T, class Pred>
    LockResult<TimedGuard<MutexGuard<T>>> wait_timeout_while(MutexGuard<T> g, Duration dur,
                                                             Pred pred) {
        Mutex<T>& m = g.mutex();
        bool timed_out = false;
        time::Instant start = time::Instant::now();
        while (pred(*g)) {
            Duration waited = start.elapsed();
            if (waited >= dur) {
                timed_out = true;
                break;
            }
            inner_.wait_timeout(m.raw(), dur.saturating_sub(waited));
        }
        return map_result(m.is_poisoned(), TimedGuard<MutexGuard<T>>{::std::move(g), {timed_out}});
    }
    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

private:
    sys::sync::condvar::futex::Condvar inner_;
};

// "Condvar { .. }": nothing of its state is worth showing.
inline core::fmt::Result fmt_debug(const Condvar&, core::fmt::Formatter& f) {
    return f.debug_struct("Condvar").finish_non_exhaustive();
}

}  // namespace zelk::std::sync::poison
