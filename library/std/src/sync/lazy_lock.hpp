// A value computed on first use by its stored function, thread-safely. The
// once-word says whether the slot holds the function or the value.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.hpp"
#include "std/src/sync/once.hpp"

namespace zelk::std::sync::lazy_lock {

[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_poisoned();

namespace detail {

// The once and the storage of the function or the value, trivial to drop
// when both are (a base class, as compilers before clang 16 cannot pick a
// constrained destructor).
template <class T, class F, bool TRIVIAL>
struct LazyLockStorage {
    constexpr explicit LazyLockStorage(F f) : f_(::std::move(f)) {}

    Once once_;
    union {
        F f_;
        T value_;
    };
};

template <class T, class F>
struct LazyLockStorage<T, F, false> {
    constexpr explicit LazyLockStorage(F f) : f_(::std::move(f)) {}
    // Poisoned before the drop, which may panic: nothing is dropped twice.
    ~LazyLockStorage() noexcept(
        ::std::is_nothrow_destructible_v<T>&& ::std::is_nothrow_destructible_v<F>) {
        namespace futex = sys::sync::once::futex;
        u32 s = once_.inner.state_and_queued.exchange(futex::POISONED, ::std::memory_order_relaxed);
        if (s == futex::COMPLETE)
            value_.~T();
        else if ((s & futex::STATE_MASK) == futex::INCOMPLETE)
            f_.~F();
    }

    Once once_;
    union {
        F f_;
        T value_;
    };
};

}  // namespace detail

template <class T, class F = T (*)()>
class LazyLock
    : detail::LazyLockStorage<
          T, F, ::std::is_trivially_destructible_v<T>&& ::std::is_trivially_destructible_v<F>> {
    using Storage = detail::LazyLockStorage<
        T, F, ::std::is_trivially_destructible_v<T>&& ::std::is_trivially_destructible_v<F>>;
    using Storage::f_;
    using Storage::once_;
    using Storage::value_;

public:
    constexpr explicit LazyLock(F f) : Storage(::std::move(f)) {}
    LazyLock(const LazyLock&) = delete;
    LazyLock& operator=(const LazyLock&) = delete;

    T& force() {
        if (!once_.is_completed()) once_.call_once_force([this](OnceState& s) { init(s); });
        return value_;
    }
    T& operator*() { return force(); }
    T* operator->() { return &force(); }
    // The value if it has been computed.
    T* get() { return once_.is_completed() ? &value_ : nullptr; }
    const T* get() const { return once_.is_completed() ? &value_ : nullptr; }

private:
    void init(OnceState& s) {
        // A panic in `f` left the function consumed and the once poisoned.
        if (s.is_poisoned()) panic_poisoned();
        F f(::std::move(f_));
        f_.~F();
        ::new (&value_) T(f());
    }
};

// LazyLock(<value>), or LazyLock(<uninit>) while not computed (or poisoned);
// showing it never runs the function.
template <class T, class F>
core::fmt::Result fmt_debug(const LazyLock<T, F>& l, core::fmt::Formatter& f) {
    auto d = f.debug_tuple("LazyLock");
    if (const T* v = l.get())
        d.field(*v);
    else
        d.field(core::fmt::format_args<"<uninit>">());
    return d.finish();
}

}  // namespace zelk::std::sync::lazy_lock

namespace zelk::std::sync {
using lazy_lock::LazyLock;
}  // namespace zelk::std::sync
