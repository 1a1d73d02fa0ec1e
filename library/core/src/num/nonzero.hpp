// `NonZero<T>`: an integer known not to be zero.
#pragma once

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

}  // namespace zelk::core::num::nonzero

namespace zelk::core::num {
using nonzero::NonZero;
}
