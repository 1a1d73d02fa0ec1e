// The poisoning mutex that owns its value: the mutex core, a poison flag, then
// the value. Usable from its constant-initialised state.
#pragma once

#include <utility>

#include "std/src/sync/poison/mod.hpp"
#include "std/src/sys/sync/mutex/futex.hpp"

namespace zelk::std::sync::poison {

template <class T>
class Mutex;

template <class T>
class MutexGuard {
public:
    MutexGuard(MutexGuard&& o) : lock_(::std::exchange(o.lock_, nullptr)), poison_(o.poison_) {}
    MutexGuard& operator=(MutexGuard&& o) {
        if (this != &o) {
            release();
            lock_ = ::std::exchange(o.lock_, nullptr);
            poison_ = o.poison_;
        }
        return *this;
    }
    MutexGuard(const MutexGuard&) = delete;
    ~MutexGuard() { release(); }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }
    Mutex<T>& mutex() const { return *lock_; }

private:
    friend class Mutex<T>;
    MutexGuard(Mutex<T>* lock, Guard poison) : lock_(lock), poison_(poison) {}
    void release() {
        if (lock_ == nullptr) return;
        lock_->poison_.done(poison_);
        lock_->inner_.unlock();
        lock_ = nullptr;
    }
    Mutex<T>* lock_;
    Guard poison_;
};

template <class T>
class Mutex {
public:
    constexpr Mutex() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit Mutex(T value) : data_(::std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    LockResult<MutexGuard<T>> lock() {
        inner_.lock();
        return guard_result();
    }
    TryLockResult<MutexGuard<T>> try_lock() {
        if (!inner_.try_lock()) return Err(TryLockError<MutexGuard<T>>::would_block());
        auto r = guard_result();
        if (r.is_ok()) return Ok(::std::move(r.value()));
        return Err(TryLockError<MutexGuard<T>>(::std::move(r.error())));
    }
    bool is_poisoned() const { return poison_.get(); }
    void clear_poison() { poison_.clear(); }
    // Exclusive access needs no locking; poisoning is still reported.
    LockResult<T*> get_mut() { return map_result(poison_.get(), &data_); }
    LockResult<T> into_inner() && { return map_result(poison_.get(), ::std::move(data_)); }

    // The core, for code that builds on it (condition variables, tests).
    sys::sync::mutex::futex::Mutex& raw() { return inner_; }

private:
    friend class MutexGuard<T>;
    LockResult<MutexGuard<T>> guard_result() {
        return map_result(poison_.get(), MutexGuard<T>(this, poison_.guard()));
    }
    // Mutable so that a const mutex is never placed in read-only storage:
    // its Debug form takes the lock.
    mutable sys::sync::mutex::futex::Mutex inner_;
    mutable Flag poison_;
    T data_;
};

// Mutex { data: <value>, poisoned: <bool>, .. }, with "<locked>" for the data
// while another guard holds the lock.
template <class T>
core::fmt::Result fmt_debug(const Mutex<T>& m, core::fmt::Formatter& f) {
    auto d = f.debug_struct("Mutex");
    debug_lock_data(d, const_cast<Mutex<T>&>(m).try_lock());
    d.field("poisoned", m.is_poisoned());
    return d.finish_non_exhaustive();
}

}  // namespace zelk::std::sync::poison
