// The condition variable of the poisoning mutex. A wait gives the guard back,
// inside a poison error when the mutex was poisoned meanwhile.
#pragma once

#include <utility>

#include "std/src/sync/poison/mutex.hpp"
#include "std/src/sys/sync/condvar/futex.hpp"

namespace zelk::std::sync::poison {

using sys::pal::unix::futex::Timeout;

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
    static constexpr Str DEBUG = "Condvar { .. }";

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
    template <class T>
    LockResult<TimedGuard<MutexGuard<T>>> wait_timeout(MutexGuard<T> g, Timeout t) {
        Mutex<T>& m = g.mutex();
        bool woken = inner_.wait_timeout(m.raw(), t);
        return map_result(m.is_poisoned(), TimedGuard<MutexGuard<T>>{::std::move(g), {!woken}});
    }
    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

private:
    sys::sync::condvar::futex::Condvar inner_;
};

}  // namespace zelk::std::sync::poison
