// The non-poisoning reader-writer lock that owns its value (the panic hook's).
#pragma once

#include <utility>

#include "std/src/sync/nonpoison/mod.hpp"
#include "std/src/sys/sync/rwlock/futex.hpp"

namespace zelk::std::sync::nonpoison {

template <class T>
class RwLock;

template <class T>
class RwLockReadGuard {
public:
    // A moved-from guard holds null, which its destructor skips, so one read hold is given back
    // once.
    RwLockReadGuard(RwLockReadGuard&& o) : lock_(::std::exchange(o.lock_, nullptr)) {}
    RwLockReadGuard(const RwLockReadGuard&) = delete;
    // With no move assignment a guard cannot drop one hold to take another; it stays with its lock
    // until destroyed or moved from.
    RwLockReadGuard& operator=(RwLockReadGuard&&) = delete;
    ~RwLockReadGuard() {
        if (lock_ != nullptr) lock_->raw().read_unlock();
    }
    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    // The write guard's downgrade builds a read guard through the private constructor.
    template <class>
    friend class RwLockWriteGuard;
    explicit RwLockReadGuard(RwLock<T>* l) : lock_(l) {}
    RwLock<T>* lock_;
};

template <class T>
class RwLockWriteGuard {
public:
    RwLockWriteGuard(RwLockWriteGuard&& o) : lock_(::std::exchange(o.lock_, nullptr)) {}
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
    ~RwLockWriteGuard() {
        if (lock_ != nullptr) lock_->raw().write_unlock();
    }
    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

    // Turns a write hold into a read hold with no unlock in between. The guard is taken by value,
    // so the caller has to move it in and is left with a null one.
    static RwLockReadGuard<T> downgrade(RwLockWriteGuard g) {
        // Cleared first, so that the destructor of g does not call write_unlock on a lock now held
        // for reading.
        RwLock<T>* l = ::std::exchange(g.lock_, nullptr);
        l->raw().downgrade();
        return RwLockReadGuard<T>(l);
    }

private:
    friend class RwLock<T>;
    explicit RwLockWriteGuard(RwLock<T>* l) : lock_(l) {}
    RwLock<T>* lock_;
};

template <class T>
class RwLock {
public:
    constexpr RwLock() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit RwLock(T value) : data_(::std::move(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    RwLockReadGuard<T> read() {
        inner_.read();
        return RwLockReadGuard<T>(this);
    }
    TryLockResult<RwLockReadGuard<T>> try_read() {
        // No guard exists yet on this path, so a failed attempt has nothing to release.
        if (!inner_.try_read()) return Err(WouldBlock{});
        return Ok(RwLockReadGuard<T>(this));
    }
    RwLockWriteGuard<T> write() {
        inner_.write();
        return RwLockWriteGuard<T>(this);
    }
    TryLockResult<RwLockWriteGuard<T>> try_write() {
        if (!inner_.try_write()) return Err(WouldBlock{});
        return Ok(RwLockWriteGuard<T>(this));
    }
    // Bypasses the lock, so no guard may be in use and no other thread may touch the value
    // meanwhile.
    T* get_mut() { return &data_; }
    sys::sync::rwlock::futex::RwLock& raw() { return inner_; }

private:
    friend class RwLockReadGuard<T>;
    friend class RwLockWriteGuard<T>;
    // Mutable so that a const lock is never placed in read-only storage:
    // its Debug form takes a read lock.
    mutable sys::sync::rwlock::futex::RwLock inner_;
    T data_;
};

// RwLock { data: <value>, .. }, with "<locked>" while a writer holds it.
template <class T>
core::fmt::Result fmt_debug(const RwLock<T>& l, core::fmt::Formatter& f) {
    auto d = f.debug_struct("RwLock");
    // Reading needs only a shared hold, and try_read returns at once where read could wait for a
    // writer.
    debug_lock_data(d, const_cast<RwLock<T>&>(l).try_read());
    return d.finish_non_exhaustive();
}

}  // namespace zelk::std::sync::nonpoison
