// Pieces shared by the futex-based locks.
#pragma once

#include "std/src/sys/pal/unix/futex.hpp"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// ThreadSanitizer sees the lock words as atomics, and their acquire and
// release orders give it exactly the happens-before edges that the locks
// promise: unannotated, it checks the locks' own memory orders together with
// the data they guard. The annotations below (compiled in only when it is on)
// tell it in addition that the words form locks, so that its reports name the
// locks held and lock-order inversions and unlocking an unlocked lock are
// caught; in exchange it trusts the lock operations and ignores their
// atomics. So both are run: annotated by default, unannotated when the
// environment variable ZELK_TSAN_LOCKS is "atomics" (read once per process).
// Every lock operation is bracketed: pre and post around the acquisition, pre
// and post around the release; the lock's address names it.
namespace zelk::std::sys::sync::tsan {

#if defined(__SANITIZE_THREAD__)
ZELK_EXPORT bool annotate();
inline constexpr unsigned READ = __tsan_mutex_read_lock;
inline constexpr unsigned TRY = __tsan_mutex_try_lock;
inline constexpr unsigned FAILED = __tsan_mutex_try_lock_failed;
inline void pre_lock(const void* m, unsigned flags) {
    if (annotate()) __tsan_mutex_pre_lock(const_cast<void*>(m), flags);
}
inline void post_lock(const void* m, unsigned flags) {
    if (annotate()) __tsan_mutex_post_lock(const_cast<void*>(m), flags, 0);
}
inline void pre_unlock(const void* m, unsigned flags) {
    if (annotate()) __tsan_mutex_pre_unlock(const_cast<void*>(m), flags);
}
inline void post_unlock(const void* m, unsigned flags) {
    if (annotate()) __tsan_mutex_post_unlock(const_cast<void*>(m), flags);
}
#else
inline constexpr unsigned READ = 0, TRY = 0, FAILED = 0;
inline void pre_lock(const void*, unsigned) {}
inline void post_lock(const void*, unsigned) {}
inline void pre_unlock(const void*, unsigned) {}
inline void post_unlock(const void*, unsigned) {}
#endif

// A lock operation that ends in a panic instead of the lock: closes the
// bracket that its `pre_lock` opened.
inline void lock_abandoned(const void* m, unsigned flags) { post_lock(m, flags | TRY | FAILED); }

}  // namespace zelk::std::sys::sync::tsan

namespace zelk::std::sys::sync {

using pal::unix::futex::Futex;

// The processor's spin-wait hint.
inline void spin_loop() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("isb" ::: "memory");
#endif
}

// Loads `word` while `keep_spinning(value)` holds, issuing at most 100 hints;
// returns the last value loaded. Only plain loads: no cache-line ownership.
template <class Pred>
inline u32 spin(const Futex& word, Pred keep_spinning) {
    u32 spins = 100;
    for (;;) {
        u32 v = word.load(::std::memory_order_relaxed);
        if (!keep_spinning(v) || spins == 0) return v;
        spin_loop();
        --spins;
    }
}

}  // namespace zelk::std::sys::sync
