// A lock that the owning thread may take again: the owner's thread identifier
// (0 = none), a mutex core, a lock count, then the value. The guard gives
// shared access only, since the same thread may hold several guards.
#pragma once

#include <atomic>
#include <utility>

#include "std/src/sys/sync/mutex/futex.hpp"
#include "std/src/thread/id.hpp"

namespace zelk::std::sync::reentrant_lock {

[[noreturn]] ZELK_EXPORT ZELK_COLD void lock_count_overflow();

template <class T>
class ReentrantLock;

template <class T>
class ReentrantLockGuard {
public:
    ReentrantLockGuard(ReentrantLockGuard&& o) : lock_(::std::exchange(o.lock_, nullptr)) {}
    ReentrantLockGuard(const ReentrantLockGuard&) = delete;
    ReentrantLockGuard& operator=(ReentrantLockGuard&&) = delete;
    ~ReentrantLockGuard() {
        if (lock_ != nullptr) lock_->unlock();
    }
    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class ReentrantLock<T>;
    explicit ReentrantLockGuard(ReentrantLock<T>* l) : lock_(l) {}
    ReentrantLock<T>* lock_;
};

template <class T>
class ReentrantLock {
public:
    constexpr ReentrantLock() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit ReentrantLock(T value) : data_(::std::move(value)) {}
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;

    ReentrantLockGuard<T> lock() {
        u64 me = thread::current::id::get_or_init().as_u64();
        // Only this thread can have stored its own identifier, so a relaxed
        // load that sees it is certain; any other value means "not us".
        if (owner.load(::std::memory_order_relaxed) == me) {
            increment_count();
        } else {
            mutex.lock();
            owner.store(me, ::std::memory_order_relaxed);
            lock_count = 1;
        }
        return ReentrantLockGuard<T>(this);
    }
    Option<ReentrantLockGuard<T>> try_lock() {
        u64 me = thread::current::id::get_or_init().as_u64();
        if (owner.load(::std::memory_order_relaxed) == me) {
            increment_count();
        } else {
            if (!mutex.try_lock()) return None;
            owner.store(me, ::std::memory_order_relaxed);
            lock_count = 1;
        }
        return Option<ReentrantLockGuard<T>>(ReentrantLockGuard<T>(this));
    }
    T* get_mut() { return &data_; }

    // Owner and count are touched only by the thread that holds `mutex`.
    ::std::atomic<u64> owner{0};
    sys::sync::mutex::futex::Mutex mutex;
    u32 lock_count = 0;

private:
    T data_;
    friend class ReentrantLockGuard<T>;
    void increment_count() {
        if (lock_count == ~u32{0}) lock_count_overflow();
        ++lock_count;
    }
    void unlock() {
        if (--lock_count == 0) {
            owner.store(0, ::std::memory_order_relaxed);
            mutex.unlock();
        }
    }
};

}  // namespace zelk::std::sync::reentrant_lock

namespace zelk::std::sync {
using reentrant_lock::ReentrantLock;
using reentrant_lock::ReentrantLockGuard;
}  // namespace zelk::std::sync
