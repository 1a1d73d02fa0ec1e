// `Arc<T>`: shared ownership through atomic counts. One heap block holds the
// strong count, the weak count (one weak reference is held by all strong ones
// together) and the value, laid out by `arcinner_layout_for_value_layout`.
// The last strong reference drops the value; the last weak one frees the block.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.hpp"
#include "alloc/src/rc.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/result.hpp"
#include "core/src/sync/atomic.hpp"

namespace zelk::alloc::sync {

// Counts above this abort: a count that wrapped would free a live value.
inline constexpr usize MAX_REFCOUNT = static_cast<usize>(ISIZE_MAX);

// Aborts the process (a trap, as nothing can be unwound or reported safely).
[[noreturn]] ZELK_EXPORT ZELK_COLD void refcount_overflow();

inline void spin_loop_hint() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("isb" ::: "memory");
#endif
}

template <class T>
struct ArcInner {
    ::std::atomic<usize> strong;
    // usize::MAX while `Arc::get_mut` checks uniqueness.
    ::std::atomic<usize> weak;
    T data;

    static core::alloc::Layout layout() {
        return arcinner_layout_for_value_layout(core::alloc::Layout::new_<T>());
    }
};

template <class T>
class Weak;

template <class T>
class Arc {
public:
    using zelk_trivially_relocatable = Arc;

    static Arc new_(T value) requires ::std::is_move_constructible_v<T> {
        return make(::std::move(value));
    }
    // Builds the value in the block (for types that cannot move).
    template <class... A>
    static Arc make(A&&... args) {
        core::alloc::Layout l = ArcInner<T>::layout();
        auto p = alloc::Global::allocate(l);
        if (p.is_err()) alloc::handle_alloc_error(l);
        auto* inner = reinterpret_cast<ArcInner<T>*>(p.value());
        ::new (static_cast<void*>(&inner->strong))::std::atomic<usize>(1);
        ::new (static_cast<void*>(&inner->weak))::std::atomic<usize>(1);
        struct FreeOnUnwind {
            u8* block;
            core::alloc::Layout l;
            ~FreeOnUnwind() {
                if (block != nullptr) alloc::Global::deallocate(block, l);
            }
        } guard{p.value(), l};
        ::new (static_cast<void*>(&inner->data)) T(::std::forward<A>(args)...);
        guard.block = nullptr;
        return Arc(inner);
    }

    Arc(const Arc& o) : ptr_(o.ptr_) { increment_strong(ptr_); }
    Arc& operator=(const Arc& o) {
        Arc copy(o);
        ::std::swap(ptr_, copy.ptr_);
        return *this;
    }
    Arc(Arc&& o) : ptr_(::std::exchange(o.ptr_, nullptr)) {}
    Arc& operator=(Arc&& o) {
        Arc moved(::std::move(o));
        ::std::swap(ptr_, moved.ptr_);
        return *this;
    }
    ~Arc() noexcept(::std::is_nothrow_destructible_v<T>) {
        ArcInner<T>* p = ::std::exchange(ptr_, nullptr);
        if (p == nullptr) return;
        // Release: this thread's uses of the value happen before its drop.
        if (p->strong.fetch_sub(1, ::std::memory_order_release) != 1) return;
        core::sync::atomic::acquire_after_last_release(p->strong);
        drop_slow(p);
    }

    T& operator*() const { return ptr_->data; }
    T* operator->() const { return &ptr_->data; }
    T* as_ptr() const { return &ptr_->data; }

    static bool ptr_eq(const Arc& a, const Arc& b) { return a.ptr_ == b.ptr_; }
    static usize strong_count(const Arc& a) {
        return a.ptr_->strong.load(::std::memory_order_relaxed);
    }
    // Weak references only; the one held by the strong ones is not counted.
    static usize weak_count(const Arc& a) {
        usize w = a.ptr_->weak.load(::std::memory_order_relaxed);
        usize s = a.ptr_->strong.load(::std::memory_order_relaxed);
        if (w == ~usize{0} || s == 0) return 0;
        return w - 1;
    }

    static Weak<T> downgrade(const Arc& a);

    // The value, when no other Arc or Weak shares it.
    static T* get_mut(Arc& a) {
        if (!is_unique(a.ptr_)) return nullptr;
        return &a.ptr_->data;
    }

    // The value back when this is the only strong reference.
    static Result<T, Arc> try_unwrap(Arc a) requires ::std::is_move_constructible_v<T> {
        usize one = 1;
        if (!a.ptr_->strong.compare_exchange_strong(one, 0, ::std::memory_order_relaxed,
                                                    ::std::memory_order_relaxed))
            return Err(::std::move(a));
        core::sync::atomic::acquire_after_last_release(a.ptr_->strong);
        ArcInner<T>* inner = ::std::exchange(a.ptr_, nullptr);
        T value(::std::move(inner->data));
        inner->data.~T();
        release_weak(inner);
        return Ok(::std::move(value));
    }

    // The pointer to the value; ownership of one strong reference goes with it.
    static const T* into_raw(Arc a) { return &::std::exchange(a.ptr_, nullptr)->data; }
    // Takes back a reference given out by `into_raw`.
    static Arc from_raw(const T* p) { return Arc(inner_of(p)); }
    // One strong reference more or less through a pointer from `into_raw`.
    static void increment_strong_count(const T* p) { increment_strong(inner_of(p)); }
    static void decrement_strong_count(const T* p) { Arc dropped = from_raw(p); }

private:
    friend class Weak<T>;
    explicit Arc(ArcInner<T>* p) : ptr_(p) {}

    static ArcInner<T>* inner_of(const T* p) {
        auto at = reinterpret_cast<usize>(p) - __builtin_offsetof(ArcInner<T>, data);
        return reinterpret_cast<ArcInner<T>*>(at);
    }
    static void increment_strong(ArcInner<T>* p) {
        // Relaxed: a new reference can only be made from an existing one.
        if (p->strong.fetch_add(1, ::std::memory_order_relaxed) > MAX_REFCOUNT) [[unlikely]]
            refcount_overflow();
    }
    static bool is_unique(ArcInner<T>* p) {
        // Locking the weak count keeps a concurrent downgrade (from another
        // strong reference that then goes away) from slipping between the
        // two checks.
        usize one = 1;
        if (!p->weak.compare_exchange_strong(one, ~usize{0}, ::std::memory_order_acquire,
                                             ::std::memory_order_relaxed))
            return false;
        bool unique = p->strong.load(::std::memory_order_acquire) == 1;
        p->weak.store(1, ::std::memory_order_release);
        return unique;
    }
    // The weak reference of the strong ones goes too when the value's drop
    // panics, so that the block is not leaked.
    [[gnu::noinline]] static void drop_slow(ArcInner<T>* p) {
        struct ReleaseWeak {
            ArcInner<T>* p;
            ~ReleaseWeak() { release_weak(p); }
        } weak{p};
        p->data.~T();
    }
    static void release_weak(ArcInner<T>* p) {
        if (p->weak.fetch_sub(1, ::std::memory_order_release) != 1) return;
        core::sync::atomic::acquire_after_last_release(p->weak);
        alloc::Global::deallocate(reinterpret_cast<u8*>(p), ArcInner<T>::layout());
    }

    ArcInner<T>* ptr_;
};

// A reference that keeps the block but not the value; `upgrade` gives an Arc
// while a strong reference exists. `Weak()` points at nothing and allocates
// nothing.
template <class T>
class Weak {
public:
    using zelk_trivially_relocatable = Weak;

    Weak() : ptr_(dangling()) {}
    Weak(const Weak& o) : ptr_(o.ptr_) {
        if (ptr_ == dangling()) return;
        if (ptr_->weak.fetch_add(1, ::std::memory_order_relaxed) > MAX_REFCOUNT) [[unlikely]]
            refcount_overflow();
    }
    Weak& operator=(const Weak& o) {
        Weak copy(o);
        ::std::swap(ptr_, copy.ptr_);
        return *this;
    }
    Weak(Weak&& o) : ptr_(::std::exchange(o.ptr_, dangling())) {}
    Weak& operator=(Weak&& o) {
        Weak moved(::std::move(o));
        ::std::swap(ptr_, moved.ptr_);
        return *this;
    }
    ~Weak() {
        if (ptr_ != dangling()) Arc<T>::release_weak(ptr_);
    }

    Option<Arc<T>> upgrade() const {
        if (ptr_ == dangling()) return None;
        usize n = ptr_->strong.load(::std::memory_order_relaxed);
        for (;;) {
            if (n == 0) return None;
            if (n > MAX_REFCOUNT) [[unlikely]]
                refcount_overflow();
            // Acquire: the value's construction is visible to the new owner.
            if (ptr_->strong.compare_exchange_weak(n, n + 1, ::std::memory_order_acquire,
                                                   ::std::memory_order_relaxed))
                return Option<Arc<T>>(Arc<T>(ptr_));
        }
    }
    usize strong_count() const {
        return ptr_ == dangling() ? 0 : ptr_->strong.load(::std::memory_order_relaxed);
    }
    static bool ptr_eq(const Weak& a, const Weak& b) { return a.ptr_ == b.ptr_; }

private:
    friend class Arc<T>;
    explicit Weak(ArcInner<T>* p) : ptr_(p) {}
    static ArcInner<T>* dangling() { return reinterpret_cast<ArcInner<T>*>(~usize{0}); }
    ArcInner<T>* ptr_;
};

template <class T>
Weak<T> Arc<T>::downgrade(const Arc& a) {
    ArcInner<T>* p = a.ptr_;
    usize cur = p->weak.load(::std::memory_order_relaxed);
    for (;;) {
        // Locked by `get_mut`'s uniqueness check: wait for it to finish.
        if (cur == ~usize{0}) {
            spin_loop_hint();
            cur = p->weak.load(::std::memory_order_relaxed);
            continue;
        }
        if (cur > MAX_REFCOUNT) [[unlikely]]
            refcount_overflow();
        // Acquire pairs with the release store that ends the uniqueness check.
        if (p->weak.compare_exchange_weak(cur, cur + 1, ::std::memory_order_acquire,
                                          ::std::memory_order_relaxed))
            return Weak<T>(p);
    }
}

template <class T>
requires core::fmt::rt::Implements<core::fmt::rt::Trait::Debug, T> core::fmt::Result fmt_debug(
    const Arc<T>& a, core::fmt::Formatter& f) {
    return core::fmt::rt::fn_for<core::fmt::rt::Trait::Debug, T>()(a.as_ptr(), f);
}
template <class T>
requires core::fmt::rt::Implements<core::fmt::rt::Trait::Display, T> core::fmt::Result fmt_display(
    const Arc<T>& a, core::fmt::Formatter& f) {
    return core::fmt::rt::fn_for<core::fmt::rt::Trait::Display, T>()(a.as_ptr(), f);
}
// "(Weak)", as the value may be gone.
template <class T>
core::fmt::Result fmt_debug(const Weak<T>&, core::fmt::Formatter& f) {
    return f.write_str("(Weak)");
}

}  // namespace zelk::alloc::sync
