// The non-poisoning mutex that owns its value.
#pragma once

#include <utility>

#include "std/src/sync/nonpoison/mod.hpp"
#include "std/src/sys/sync/mutex/futex.hpp"

namespace zelk::std::sync::nonpoison {

template <class T>
class Mutex;

template <class T>
class MutexGuard {
public:
    // The source guard is left null, so its destructor unlocks nothing and the lock is released
    // once.
    MutexGuard(MutexGuard&& o) : lock_(::std::exchange(o.lock_, nullptr)) {}
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(MutexGuard&& o) {
        // Without this test a self-assignment would unlock the mutex, then read its own pointer
        // back and go on as if it still held it.
        if (this != &o) {
            if (lock_ != nullptr) lock_->raw().unlock();
            lock_ = ::std::exchange(o.lock_, nullptr);
        }
        return *this;
    }
    ~MutexGuard() {
        if (lock_ != nullptr) lock_->raw().unlock();
    }
    // Access needs a guard that has not been moved from, since lock_ is followed without a null
    // check.
    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }
    Mutex<T>& mutex() const { return *lock_; }

private:
    friend class Mutex<T>;
    explicit MutexGuard(Mutex<T>* l) : lock_(l) {}
    Mutex<T>* lock_;
};

template <class T>
class Mutex {
public:
    constexpr Mutex() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit Mutex(T value) : data_(::std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    MutexGuard<T> lock() {
        inner_.lock();
        return MutexGuard<T>(this);
    }
    TryLockResult<MutexGuard<T>> try_lock() {
        if (!inner_.try_lock()) return Err(WouldBlock{});
        return Ok(MutexGuard<T>(this));
    }
    // Takes no lock, so the caller must have the mutex to itself.
    T* get_mut() { return &data_; }
    T into_inner() && { return ::std::move(data_); }
    sys::sync::mutex::futex::Mutex& raw() { return inner_; }

private:
    friend class MutexGuard<T>;
    // Mutable so that a const mutex is never placed in read-only storage:
    // its Debug form takes the lock.
    mutable sys::sync::mutex::futex::Mutex inner_;
    T data_;
};

// Mutex { data: <value>, .. }, with "<locked>" while a guard holds it.
template <class T>
core::fmt::Result fmt_debug(const Mutex<T>& m, core::fmt::Formatter& f) {
    auto d = f.debug_struct("Mutex");
    // Trying instead of waiting keeps formatting from blocking on a held mutex; the cast is needed
    // because try_lock is not const.
    debug_lock_data(d, const_cast<Mutex<T>&>(m).try_lock());
    return d.finish_non_exhaustive();
}

}  // namespace zelk::std::sync::nonpoison
