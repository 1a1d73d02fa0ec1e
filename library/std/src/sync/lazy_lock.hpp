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

template <class T, class F = T (*)()>
class LazyLock {
public:
    constexpr explicit LazyLock(F f) : f_(::std::move(f)) {}
    LazyLock(const LazyLock&) = delete;
    LazyLock& operator=(const LazyLock&) = delete;
    ~LazyLock() requires(
        ::std::is_trivially_destructible_v<T>&& ::std::is_trivially_destructible_v<F>) = default;
    ~LazyLock() {
        u32 s = once_.inner.state_and_queued.load(::std::memory_order_relaxed);
        if (s == sys::sync::once::futex::COMPLETE)
            value_.~T();
        else if ((s & sys::sync::once::futex::STATE_MASK) == sys::sync::once::futex::INCOMPLETE)
            f_.~F();
    }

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
    Once once_;
    union {
        F f_;
        T value_;
    };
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
