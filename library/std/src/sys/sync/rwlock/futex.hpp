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
        tsan::pre_lock(this, tsan::READ | tsan::TRY);
        u32 s = state.load(::std::memory_order_relaxed);
        bool ok = is_read_lockable(s) &&
                  state.compare_exchange_strong(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                                ::std::memory_order_relaxed);
        tsan::post_lock(this, tsan::READ | tsan::TRY | (ok ? 0 : tsan::FAILED));
        return ok;
    }
    void read() {
        tsan::pre_lock(this, tsan::READ);
        u32 s = state.load(::std::memory_order_relaxed);
        if (!is_read_lockable(s) ||
            !state.compare_exchange_weak(s, s + READ_LOCKED, ::std::memory_order_acquire,
                                         ::std::memory_order_relaxed))
            read_contended();
        tsan::post_lock(this, tsan::READ);
    }
    void read_unlock() {
        tsan::pre_unlock(this, tsan::READ);
        u32 s = state.fetch_sub(READ_LOCKED, ::std::memory_order_release) - READ_LOCKED;
        // Readers only wait while a writer holds or waits, so the last reader
        // leaving wakes only when writers wait.
        if (is_unlocked(s) && has_writers_waiting(s)) wake_writer_or_readers(s);
        tsan::post_unlock(this, tsan::READ);
    }
    bool try_write() {
        tsan::pre_lock(this, tsan::TRY);
        u32 e = 0;
        bool ok = state.compare_exchange_strong(e, WRITE_LOCKED, ::std::memory_order_acquire,
                                                ::std::memory_order_relaxed);
        tsan::post_lock(this, tsan::TRY | (ok ? 0 : tsan::FAILED));
        return ok;
    }
    void write() {
        tsan::pre_lock(this, 0);
        u32 e = 0;
        if (!state.compare_exchange_strong(e, WRITE_LOCKED, ::std::memory_order_acquire,
                                           ::std::memory_order_relaxed))
            write_contended();
        tsan::post_lock(this, 0);
    }
    void write_unlock() {
        tsan::pre_unlock(this, 0);
        u32 s = state.fetch_sub(WRITE_LOCKED, ::std::memory_order_release) - WRITE_LOCKED;
        if (has_readers_waiting(s) || has_writers_waiting(s)) wake_writer_or_readers(s);
        tsan::post_unlock(this, 0);
    }
    // Turns the held write lock into one read lock, letting waiting readers
    // in. To the sanitizer: a write unlock, then a read lock that no writer
    // can come between.
    void downgrade() {
        tsan::pre_unlock(this, 0);
        u32 s = state.fetch_sub(WRITE_LOCKED - READ_LOCKED, ::std::memory_order_release);
        tsan::post_unlock(this, 0);
        tsan::pre_lock(this, tsan::READ);
        if (has_readers_waiting(s)) wake_readers_after_downgrade();
        tsan::post_lock(this, tsan::READ);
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
