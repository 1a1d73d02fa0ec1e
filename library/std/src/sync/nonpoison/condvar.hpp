// The condition variable of the non-poisoning mutex; waits take the guard by
// reference and leave it locked on return.
#pragma once

#include "core/src/fmt/builders.hpp"
#include "std/src/sync/nonpoison/mutex.hpp"
#include "std/src/sys/sync/condvar/futex.hpp"
#include "std/src/time.hpp"

namespace zelk::std::sync::nonpoison {

using core::time::Duration;

class Condvar {
public:
    constexpr Condvar() = default;

    template <class T>
    void wait(MutexGuard<T>& g) {
        inner_.wait(g.mutex().raw());
    }
    template <class T, class Pred>
    void wait_while(MutexGuard<T>& g, Pred pred) {
        while (pred(*g)) inner_.wait(g.mutex().raw());
    }
    // False when the timeout elapsed; a timeout too large for the clock waits
    // without one.
    template <class T>
    bool wait_timeout(MutexGuard<T>& g, Duration dur) {
        return inner_.wait_timeout(g.mutex().raw(), dur);
    }
    // Waits while `pred(value)` holds, for at most `dur` in all; false when
    // the predicate still holds at the end.
    template <class T, class Pred>
    bool wait_timeout_while(MutexGuard<T>& g, Duration dur, Pred pred) {
        time::Instant start = time::Instant::now();
        while (pred(*g)) {
            Duration waited = start.elapsed();
            if (waited >= dur) return false;
            inner_.wait_timeout(g.mutex().raw(), dur.saturating_sub(waited));
        }
        return true;
    }
    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

private:
    sys::sync::condvar::futex::Condvar inner_;
};

inline core::fmt::Result fmt_debug(const Condvar&, core::fmt::Formatter& f) {
    return f.debug_struct("Condvar").finish_non_exhaustive();
}

}  // namespace zelk::std::sync::nonpoison
