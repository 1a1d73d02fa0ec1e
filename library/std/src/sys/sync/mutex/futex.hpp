// The mutex core: one futex word, 0 unlocked, 1 locked, 2 locked with
// possible sleepers. All-zero is a valid unlocked mutex.
#pragma once

#include "std/src/sys/sync/mod.hpp"

namespace zelk::std::sys::sync::mutex::futex {

inline constexpr u32 UNLOCKED = 0;
inline constexpr u32 LOCKED = 1;
inline constexpr u32 CONTENDED = 2;

class Mutex {
public:
    constexpr Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool try_lock() {
        tsan::pre_lock(this, tsan::TRY);
        u32 e = UNLOCKED;
        bool ok = futex.compare_exchange_strong(e, LOCKED, ::std::memory_order_acquire,
                                                ::std::memory_order_relaxed);
        tsan::post_lock(this, tsan::TRY | (ok ? 0 : tsan::FAILED));
        return ok;
    }
    void lock() {
        tsan::pre_lock(this, 0);
        u32 e = UNLOCKED;
        if (!futex.compare_exchange_strong(e, LOCKED, ::std::memory_order_acquire,
                                           ::std::memory_order_relaxed))
            lock_contended();
        tsan::post_lock(this, 0);
    }
    void unlock() {
        tsan::pre_unlock(this, 0);
        // Only a word of 2 may have sleepers; 1 needs no system call.
        if (futex.exchange(UNLOCKED, ::std::memory_order_release) == CONTENDED) wake();
        tsan::post_unlock(this, 0);
    }

    ZELK_EXPORT ZELK_COLD void lock_contended();
    ZELK_EXPORT ZELK_COLD void wake();

    Futex futex{UNLOCKED};
};

}  // namespace zelk::std::sys::sync::mutex::futex
