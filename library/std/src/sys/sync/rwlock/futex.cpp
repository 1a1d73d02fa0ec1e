#include "std/src/sys/sync/rwlock/futex.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std::sys::sync::rwlock::futex {

using pal::unix::futex::futex_wait;
using pal::unix::futex::futex_wake;
using pal::unix::futex::futex_wake_all;

namespace {
constexpr auto ACQ = ::std::memory_order_acquire;
constexpr auto RLX = ::std::memory_order_relaxed;
constexpr auto REL = ::std::memory_order_release;

// Spins only while a writer holds the lock and nobody waits: the one state
// that is likely to clear soon.
u32 spin_read(const Futex& s) {
    return spin(s, [](u32 v) { return v == WRITE_LOCKED; });
}
u32 spin_write(const Futex& s) {
    return spin(s, [](u32 v) { return !is_unlocked(v) && !has_writers_waiting(v); });
}

[[noreturn]] ZELK_COLD void too_many_readers() {
    core::panicking::panic("too many active read locks on RwLock");
}
}  // namespace

void RwLock::read_contended() {
    bool has_slept = false;
    u32 s = spin_read(state);
    for (;;) {
        if ((has_slept && is_read_lockable_after_wakeup(s)) || is_read_lockable(s)) {
            if (state.compare_exchange_weak(s, s + READ_LOCKED, ACQ, RLX)) return;
            continue;
        }
        if (has_reached_max_readers(s)) {
            tsan::lock_abandoned(this, tsan::READ);
            too_many_readers();
        }
        if (!has_readers_waiting(s)) {
            if (!state.compare_exchange_strong(s, s | READERS_WAITING, RLX, RLX)) continue;
        }
        futex_wait(&state, s | READERS_WAITING, None);
        s = spin_read(state);
        has_slept = true;
    }
}

void RwLock::write_contended() {
    u32 s = spin_write(state);
    // Once this writer has slept it cannot tell whether others still wait, so
    // it keeps the writers-waiting bit when it takes the lock.
    u32 other_writers_waiting = 0;
    for (;;) {
        if (is_unlocked(s)) {
            if (state.compare_exchange_weak(s, s | WRITE_LOCKED | other_writers_waiting, ACQ, RLX))
                return;
            continue;
        }
        if (!has_writers_waiting(s)) {
            if (!state.compare_exchange_strong(s, s | WRITERS_WAITING, RLX, RLX)) continue;
        }
        other_writers_waiting = WRITERS_WAITING;
        // Read the counter before re-checking the state, so that a wake
        // between the check and the sleep changes the counter we sleep on.
        u32 seq = writer_notify.load(ACQ);
        s = state.load(RLX);
        if (is_unlocked(s) || !has_writers_waiting(s)) continue;
        futex_wait(&writer_notify, seq, None);
        s = spin_write(state);
    }
}

namespace {
bool wake_writer(RwLock& l) {
    l.writer_notify.fetch_add(1, REL);
    return futex_wake(&l.writer_notify);
}
}  // namespace

void RwLock::wake_writer_or_readers(u32 s) {
    if (!is_unlocked(s)) core::panicking::panic("assertion failed: is_unlocked(state)");
    if (s == WRITERS_WAITING) {
        if (state.compare_exchange_strong(s, 0, RLX, RLX)) {
            wake_writer(*this);
            return;
        }
    }
    if (s == (READERS_WAITING | WRITERS_WAITING)) {
        if (!state.compare_exchange_strong(s, READERS_WAITING, RLX, RLX)) return;
        // The readers-waiting bit stays set while the woken writer runs; if no
        // writer was actually asleep, the readers go instead.
        if (wake_writer(*this)) return;
        s = READERS_WAITING;
    }
    if (s == READERS_WAITING) {
        if (state.compare_exchange_strong(s, 0, RLX, RLX)) futex_wake_all(&state);
    }
}

void RwLock::wake_readers_after_downgrade() {
    // Only an unlock clears this bit, and this thread still holds a read lock.
    state.fetch_sub(READERS_WAITING, RLX);
    futex_wake_all(&state);
}

}  // namespace zelk::std::sys::sync::rwlock::futex
