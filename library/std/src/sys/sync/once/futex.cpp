/*
 * Lets one thread run an initialiser while others sleep on the same word until it ends. call_slow
 * claims the word by compare-exchange and runs the callback under a guard, whose destructor
 * publishes the outcome and wakes sleepers; wait never runs anything. A wake-up or failed exchange
 * proves nothing, so both loops then decide again from a fresh value.
 */
#include "std/src/sys/sync/once/futex.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std::sys::sync::once::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake_all;

namespace {
constexpr auto ACQ = ::std::memory_order_acquire;

[[noreturn]] ZELK_COLD void panic_poisoned(SourceLocation loc) {
    core::panicking::panic(POISONED_MESSAGE, core::panic::Location(loc));
}

// Stores the final state when the initialiser ends, by return or by
// unwinding (then poisoned), and wakes the sleepers.
struct CompletionGuard {
    Futex& word;
    u32 set_state_on_drop_to;

    ~CompletionGuard() {
        if ((word.exchange(set_state_on_drop_to, ::std::memory_order_release) & QUEUED) != 0)
            futex_wake_all(&word);
    }
};
}  // namespace

[[gnu::cold]] void Once::call_slow(bool ignore_poisoning, InitFn f, SourceLocation loc) {
    u32 s = state_and_queued.load(ACQ);
    for (;;) {
        u32 state = s & STATE_MASK;
        u32 queued = s & QUEUED;
        if (state == INCOMPLETE || (state == POISONED && ignore_poisoning)) {
            // Keeps the queued bit: a wait on an incomplete once turns 3 into 7, the claim makes
            // it 5, and the guard then sees bit 4 and wakes that sleeper.
            if (!state_and_queued.compare_exchange_weak(s, RUNNING | queued, ACQ, ACQ)) continue;
            // Armed as poisoned before the call, so unwinding out of f needs no handler; only a
            // normal return replaces the value.
            CompletionGuard guard{state_and_queued, POISONED};
            OnceState st{COMPLETE, state == POISONED};
            f.call(f.data, st);
            guard.set_state_on_drop_to = st.set_state_to;
            return;
        }
        if (state == POISONED) panic_poisoned(loc);
        if (state == RUNNING) {
            if (queued == 0 && !state_and_queued.compare_exchange_weak(s, s | QUEUED, ACQ, ACQ))
                continue;
            // Returns at once if the word is no longer 5. The initialiser must not call the same
            // Once, or it would wait here for itself.
            futex_wait(&state_and_queued, RUNNING | QUEUED, None);
            s = state_and_queued.load(ACQ);
            continue;
        }
        return;  // complete
    }
}

[[gnu::cold]] void Once::wait(bool ignore_poisoning, SourceLocation loc) {
    u32 s = state_and_queued.load(ACQ);
    for (;;) {
        u32 state = s & STATE_MASK;
        if (state == COMPLETE) return;
        if (state == POISONED && !ignore_poisoning) panic_poisoned(loc);
        if ((s & QUEUED) == 0 && !state_and_queued.compare_exchange_weak(s, s | QUEUED, ACQ, ACQ))
            continue;
        futex_wait(&state_and_queued, s | QUEUED, None);
        s = state_and_queued.load(ACQ);
    }
}

}  // namespace zelk::std::sys::sync::once::futex
