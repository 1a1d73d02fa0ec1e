// The condition variable of the non-poisoning mutex; waits take the guard by
// reference and leave it locked on return.
#pragma once

#include "std/src/sync/nonpoison/mutex.hpp"
#include "std/src/sys/sync/condvar/futex.hpp"

namespace zelk::std::sync::nonpoison {

using sys::pal::unix::futex::Timeout;

class Condvar {
public:
    static constexpr Str DEBUG = "Condvar { .. }";

    constexpr Condvar() = default;

    template <class T>
    void wait(MutexGuard<T>& g) {
        inner_.wait(g.mutex().raw());
    }
    template <class T, class Pred>
    void wait_while(MutexGuard<T>& g, Pred pred) {
        while (pred(*g)) inner_.wait(g.mutex().raw());
    }
    // False when the timeout elapsed.
    template <class T>
    bool wait_timeout(MutexGuard<T>& g, Timeout t) {
        return inner_.wait_timeout(g.mutex().raw(), t);
    }
    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

private:
    sys::sync::condvar::futex::Condvar inner_;
};

}  // namespace zelk::std::sync::nonpoison
