// The poisoning reader-writer lock that owns its value. Only a writer that
// panics poisons it.
#pragma once

#include <utility>

#include "std/src/sync/poison/mod.hpp"
#include "std/src/sys/sync/rwlock/futex.hpp"

namespace zelk::std::sync::poison {

template <class T>
class RwLock;

template <class T>
class RwLockReadGuard {
public:
    RwLockReadGuard(RwLockReadGuard&& o) : lock_(::std::exchange(o.lock_, nullptr)) {}
    RwLockReadGuard(const RwLockReadGuard&) = delete;
    RwLockReadGuard& operator=(RwLockReadGuard&&) = delete;
    // The flag is not touched here, which is why a reader that panics leaves the lock unpoisoned.
    ~RwLockReadGuard() {
        if (lock_ != nullptr) lock_->inner_.read_unlock();
    }
    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    template <class>
    friend class RwLockWriteGuard;
    explicit RwLockReadGuard(RwLock<T>* l) : lock_(l) {}
    RwLock<T>* lock_;
};

template <class T>
class RwLockWriteGuard {
public:
    // The panicking state recorded at acquisition travels with the hold; the source keeps a copy,
    // unused once its pointer is null.
    RwLockWriteGuard(RwLockWriteGuard&& o)
        : lock_(::std::exchange(o.lock_, nullptr)), poison_(o.poison_) {}
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
    ~RwLockWriteGuard() {
        if (lock_ == nullptr) return;
        // Settled before the unlock, so that the next holder finds the flag set. If the lock was
        // taken with no panic under way and this destructor runs during unwinding, panicking was
        // false then and is true now, so the lock becomes poisoned; if it was true already, the
        // flag stays as it was.
        lock_->poison_.done(poison_);
        lock_->inner_.write_unlock();
    }
    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

    // Keeps the lock as a reader, letting other readers in but no writer.
    static RwLockReadGuard<T> downgrade(RwLockWriteGuard g) {
        RwLock<T>* l = ::std::exchange(g.lock_, nullptr);
        // The write hold ends here, so its poison is settled now, while other readers are still
        // shut out; the read guard carries no state to do it later.
        l->poison_.done(g.poison_);
        l->inner_.downgrade();
        return RwLockReadGuard<T>(l);
    }

private:
    friend class RwLock<T>;
    RwLockWriteGuard(RwLock<T>* l, Guard p) : lock_(l), poison_(p) {}
    RwLock<T>* lock_;
    Guard poison_;
};

template <class T>
class RwLock {
public:
    constexpr RwLock() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit RwLock(T value) : data_(::std::move(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    LockResult<RwLockReadGuard<T>> read() {
        inner_.read();
        // Poisoned or not, the lock is held on return: the guard is either the value or inside the
        // error, and dropping it unlocks.
        return map_result(poison_.get(), RwLockReadGuard<T>(this));
    }
    TryLockResult<RwLockReadGuard<T>> try_read() {
        if (!inner_.try_read()) return Err(TryLockError<RwLockReadGuard<T>>::would_block());
        return try_result(map_result(poison_.get(), RwLockReadGuard<T>(this)));
    }
    LockResult<RwLockWriteGuard<T>> write() {
        inner_.write();
        // The recorded Guard notes whether this thread is already panicking, for done to compare
        // at release.
        return map_result(poison_.get(), RwLockWriteGuard<T>(this, poison_.guard()));
    }
    TryLockResult<RwLockWriteGuard<T>> try_write() {
        if (!inner_.try_write()) return Err(TryLockError<RwLockWriteGuard<T>>::would_block());
        return try_result(map_result(poison_.get(), RwLockWriteGuard<T>(this, poison_.guard())));
    }
    bool is_poisoned() const { return poison_.get(); }
    void clear_poison() { poison_.clear(); }
    // Takes no lock, so exclusive access is up to the caller; the pointer comes back even when
    // poisoned, inside the error.
    LockResult<T*> get_mut() { return map_result(poison_.get(), &data_); }
    LockResult<T> into_inner() && { return map_result(poison_.get(), ::std::move(data_)); }

    sys::sync::rwlock::futex::RwLock& raw() { return inner_; }

private:
    friend class RwLockReadGuard<T>;
    friend class RwLockWriteGuard<T>;
    // Rewraps a poison error as a TryLockError, still with its guard, so that callers can tell it
    // from would-block.
    template <class G>
    static TryLockResult<G> try_result(LockResult<G> r) {
        if (r.is_ok()) return Ok(::std::move(r.value()));
        return Err(TryLockError<G>(::std::move(r.error())));
    }
    // Mutable so that a const lock is never placed in read-only storage:
    // its Debug form takes a read lock.
    mutable sys::sync::rwlock::futex::RwLock inner_;
    mutable Flag poison_;
    T data_;
};

// RwLock { data: <value>, poisoned: <bool>, .. }, with "<locked>" for the
// data while a writer holds it.
template <class T>
core::fmt::Result fmt_debug(const RwLock<T>& l, core::fmt::Formatter& f) {
    auto d = f.debug_struct("RwLock");
    debug_lock_data(d, const_cast<RwLock<T>&>(l).try_read());
    // The flag is read without the lock, so it is shown even when a writer hides the data.
    d.field("poisoned", l.is_poisoned());
    return d.finish_non_exhaustive();
}

}  // namespace zelk::std::sync::poison
