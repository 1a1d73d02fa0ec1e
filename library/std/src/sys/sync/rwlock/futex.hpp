// The reader-writer lock core: a state word (bits 0-29 reader count, all ones
// = write-locked; bit 30 readers wait; bit 31 writers wait) and a counter
// that writers sleep on. All-zero is a valid unlocked lock.
#pragma once

#include "std/src/sys/sync/mod.hpp"

namespace zelk::std::sys::sync::rwlock::futex {

inline constexpr u32 READ_LOCKED = 1;
inline constexpr u32 MASK = (u32{1} << 30) - 1;
inline constexpr u32 WRITE_LOCKED = MASK;
inline constexpr u32 MAX_READERS = MASK - 1;
inline constexpr u32 READERS_WAITING = u32{1} << 30;
inline constexpr u32 WRITERS_WAITING = u32{1} << 31;

constexpr bool is_unlocked(u32 s) { return (s & MASK) == 0; }
constexpr bool is_write_locked(u32 s) { return (s & MASK) == WRITE_LOCKED; }
constexpr bool has_readers_waiting(u32 s) { return (s & READERS_WAITING) != 0; }
constexpr bool has_writers_waiting(u32 s) { return (s & WRITERS_WAITING) != 0; }
// Not write-locked, below the maximum, and nobody waiting: one comparison.
constexpr bool is_read_lockable(u32 s) { return s < MAX_READERS; }
// After sleeping once, a reader joins other readers even if writers wait.
constexpr bool is_read_lockable_after_wakeup(u32 s) {
    return !has_readers_waiting(s) && (s & MASK) >= 1 && (s & MASK) < MAX_READERS;
}
constexpr bool has_reached_max_readers(u32 s) { return (s & MASK) == MAX_READERS; }

class RwLock {
public:
    constexpr RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    bool try_read() {
        u32 s = state.load(::std::memory_order_relaxed);
        return is_read_lockable(s) &&
               state.compare_exchange_strong(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                             ::std::memory_order_relaxed);
    }
    void read() {
        u32 s = state.load(::std::memory_order_relaxed);
        if (!is_read_lockable(s) ||
            !state.compare_exchange_weak(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                         ::std::memory_order_relaxed))
            read_contended();
    }
    void read_unlock() {
        u32 s = state.fetch_sub(READ_LOCKED, ::std::memory_order_release) - READ_LOCKED;
        // Readers only wait while a writer holds or waits, so the last reader
        // leaving wakes only when writers wait.
        if (is_unlocked(s) && has_writers_waiting(s)) wake_writer_or_readers(s);
    }
    bool try_write() {
        u32 e = 0;
        return state.compare_exchange_strong(e, WRITE_LOCKED, ::std::memory_order_acquire,
                                             ::std::memory_order_relaxed);
    }
    void write() {
        u32 e = 0;
        if (!state.compare_exchange_strong(e, WRITE_LOCKED, ::std::memory_order_acquire,
                                           ::std::memory_order_relaxed))
            write_contended();
    }
    void write_unlock() {
        u32 s = state.fetch_sub(WRITE_LOCKED, ::std::memory_order_release) - WRITE_LOCKED;
        if (has_readers_waiting(s) || has_writers_waiting(s)) wake_writer_or_readers(s);
    }
    // Turns the held write lock into one read lock, letting waiting readers in.
    void downgrade() {
        u32 s = state.fetch_sub(WRITE_LOCKED - READ_LOCKED, ::std::memory_order_release);
        if (has_readers_waiting(s)) wake_readers_after_downgrade();
    }

    ZELK_EXPORT ZELK_COLD void read_contended();
    ZELK_EXPORT ZELK_COLD void write_contended();
    ZELK_EXPORT ZELK_COLD void wake_writer_or_readers(u32 state);
    ZELK_EXPORT ZELK_COLD void wake_readers_after_downgrade();

    Futex state{0};
    // Incremented (release) each time a writer is to be woken; wraps.
    Futex writer_notify{0};
};

}  // namespace zelk::std::sys::sync::rwlock::futex
