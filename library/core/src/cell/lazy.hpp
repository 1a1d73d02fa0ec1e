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

template <class T, class F = T (*)()>
class LazyCell {
public:
    constexpr explicit LazyCell(F f) : state_(UNINIT), f_(::std::move(f)) {}
    LazyCell(const LazyCell&) = delete;
    LazyCell& operator=(const LazyCell&) = delete;
    ~LazyCell() requires(
        ::std::is_trivially_destructible_v<T>&& ::std::is_trivially_destructible_v<F>) = default;
    ~LazyCell() {
        if (state_ == INIT)
            value_.~T();
        else if (state_ == UNINIT)
            f_.~F();
    }

    T& force() {
        if (state_ != INIT) really_init();
        return value_;
    }
    T& operator*() { return force(); }
    T* operator->() { return &force(); }
    T* get() { return state_ == INIT ? &value_ : nullptr; }
    const T* get() const { return state_ == INIT ? &value_ : nullptr; }

private:
    enum State : u8 { UNINIT, INIT, POISONED };
    void really_init() {
        if (state_ == POISONED) panic_poisoned();
        F f(::std::move(f_));
        f_.~F();
        // Poisoned until the value is in: a panic or a re-entrant force finds it so.
        state_ = POISONED;
        ::new (&value_) T(f());
        state_ = INIT;
    }
    State state_;
    union {
        F f_;
        T value_;
    };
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
