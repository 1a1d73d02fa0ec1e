// `NonZero<T>`: an integer known not to be zero.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::nonzero {

template <class T>
class NonZero {
public:
    static constexpr Option<NonZero> make(T v) {
        if (v == 0) return None;
        return NonZero(v);
    }
    constexpr T get() const { return value_; }
    constexpr bool operator==(const NonZero&) const = default;

private:
    constexpr explicit NonZero(T v) : value_(v) {}
    T value_;
};

// Both forms are those of the integer inside (Debug honours the hexadecimal
// flags).
template <class T>
core::fmt::Result fmt_debug(const NonZero<T>& n, core::fmt::Formatter& f) {
    T v = n.get();
    return core::fmt::rt::fn_for<core::fmt::rt::Trait::Debug, T>()(&v, f);
}
template <class T>
core::fmt::Result fmt_display(const NonZero<T>& n, core::fmt::Formatter& f) {
    T v = n.get();
    return core::fmt::rt::fn_for<core::fmt::rt::Trait::Display, T>()(&v, f);
}

}  // namespace zelk::core::num::nonzero

namespace zelk::core::num {
using nonzero::NonZero;
}
