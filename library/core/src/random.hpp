// The random-source interface: a type that can fill a byte slice with random
// bytes (`fill_bytes`).
#pragma once

#include <concepts>

#include "core/src/prelude.hpp"

namespace zelk::core::random {

template <class R>
concept RandomSource = requires(R& r, Slice<u8> bytes) {
    { r.fill_bytes(bytes) } -> ::std::same_as<void>;
};

}  // namespace zelk::core::random
