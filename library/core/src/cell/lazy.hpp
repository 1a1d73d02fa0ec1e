// A single-threaded value computed on first use: uninitialised with its
// function, initialised with its value, or poisoned when the function did not
// complete (it panicked, or forced the cell again).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::cell::lazy {

[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_poisoned();

namespace detail {

enum LazyState : u8 { UNINIT, INIT, POISONED };

// The state and storage, trivial to drop when both sides are (a base class:
// compilers before clang 16 cannot pick a constrained destructor).
template <class T, class F, bool TRIVIAL>
struct LazyCellStorage {
    constexpr explicit LazyCellStorage(F f) : state_(UNINIT), f_(::std::move(f)) {}

    LazyState state_;
    union {
        F f_;
        T value_;
    };
};

template <class T, class F>
struct LazyCellStorage<T, F, false> {
    constexpr explicit LazyCellStorage(F f) : state_(UNINIT), f_(::std::move(f)) {}
    // Poisoned before the drop, which may panic: nothing is dropped twice.
    ~LazyCellStorage() noexcept(
        ::std::is_nothrow_destructible_v<T>&& ::std::is_nothrow_destructible_v<F>) {
        LazyState s = ::std::exchange(state_, POISONED);
        if (s == INIT)
            value_.~T();
        else if (s == UNINIT)
            f_.~F();
    }

    LazyState state_;
    union {
        F f_;
        T value_;
    };
};

}  // namespace detail

template <class T, class F = T (*)()>
class LazyCell
    : detail::LazyCellStorage<
          T, F, ::std::is_trivially_destructible_v<T>&& ::std::is_trivially_destructible_v<F>> {
    using Storage = detail::LazyCellStorage<
        T, F, ::std::is_trivially_destructible_v<T>&& ::std::is_trivially_destructible_v<F>>;
    using Storage::f_;
    using Storage::state_;
    using Storage::value_;
    using enum detail::LazyState;

public:
    constexpr explicit LazyCell(F f) : Storage(::std::move(f)) {}
    LazyCell(const LazyCell&) = delete;
    LazyCell& operator=(const LazyCell&) = delete;

    T& force() {
        if (state_ != INIT) really_init();
        return value_;
    }
    T& operator*() { return force(); }
    T* operator->() { return &force(); }
    T* get() { return state_ == INIT ? &value_ : nullptr; }
    const T* get() const { return state_ == INIT ? &value_ : nullptr; }

private:
    void really_init() {
        if (state_ == POISONED) panic_poisoned();
        F f(::std::move(f_));
        // Poisoned until the value is in: a panic or a re-entrant force finds
        // it so, and the moved-from function is not dropped again.
        state_ = POISONED;
        f_.~F();
        ::new (&value_) T(f());
        state_ = INIT;
    }
};

// LazyCell(<value>), or LazyCell(<uninit>) while not computed (or poisoned);
// showing it never runs the function.
template <class T, class F>
fmt::Result fmt_debug(const LazyCell<T, F>& c, fmt::Formatter& f) {
    auto d = f.debug_tuple("LazyCell");
    if (const T* v = c.get())
        d.field(*v);
    else
        d.field(fmt::format_args<"<uninit>">());
    return d.finish();
}

}  // namespace zelk::core::cell::lazy

namespace zelk::core::cell {
using lazy::LazyCell;
}
