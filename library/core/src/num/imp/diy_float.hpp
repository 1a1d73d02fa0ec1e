// A software floating-point value with a 64-bit significand, for Grisu.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::diy_float {

struct Fp {
    u64 f;
    i16 e;

    // The product, rounded to 64 bits of significand.
    Fp mul(Fp other) const {
        u128 r = static_cast<u128>(f) * other.f;
        u64 hi = static_cast<u64>(r >> 64) + ((static_cast<u64>(r) >> 63) & 1);
        return Fp{hi, static_cast<i16>(e + other.e + 64)};
    }
    // Shifts so that the top bit is set (f must not be zero).
    Fp normalize() const {
        int lz = __builtin_clzll(f);
        return Fp{f << lz, static_cast<i16>(e - lz)};
    }
    // The same value with exponent `new_e`, which must not be larger than
    // `e`; the significand must not lose bits.
    ZELK_EXPORT Fp normalize_to(i16 new_e) const;
};

}  // namespace zelk::core::num::imp::diy_float
