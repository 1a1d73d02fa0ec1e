// Pieces shared by the futex-based locks.
#pragma once

#include "std/src/sys/pal/unix/futex.hpp"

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
