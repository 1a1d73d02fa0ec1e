// The powers of ten that fit a u64, for the integer steps of float parsing
// and formatting.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::num::imp {

// U64_POW10[k] is 10^k.
// clang-format off
inline constexpr u64 U64_POW10[20] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
    10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
    1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000,
    10000000000000000000u};
// clang-format on

}  // namespace zelk::core::num::imp
