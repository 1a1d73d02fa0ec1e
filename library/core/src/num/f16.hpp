// The 16-bit binary floating-point type, held as its bits: not every target
// compiler has a native half type, and the conversions need none.
#pragma once

#include <bit>

#include "core/src/prelude.hpp"

namespace zelk::core::num {

struct f16 {
    u16 bits;

    static constexpr f16 from_bits(u16 b) { return f16{b}; }
    constexpr u16 to_bits() const { return bits; }
    constexpr bool operator==(const f16&) const = default;
};

// Exact: every half value is a single value.
constexpr float f16_to_f32(f16 h) {
    u32 sign = static_cast<u32>(h.bits & 0x8000) << 16;
    u32 e = (h.bits >> 10) & 0x1f;
    u32 m = h.bits & 0x3ff;
    if (e == 0x1f) return ::std::bit_cast<float>(sign | 0x7f800000 | (m << 13));
    if (e != 0) return ::std::bit_cast<float>(sign | ((e + 112) << 23) | (m << 13));
    // Subnormal: m × 2^-24, exact in single precision.
    float v = static_cast<float>(m) * 0x1p-24f;
    return sign != 0 ? -v : v;
}

// Rounds to nearest, ties to even; NaN stays quiet NaN.
constexpr f16 f16_from_f32(float x) {
    u32 b = ::std::bit_cast<u32>(x);
    u16 sign = static_cast<u16>((b >> 16) & 0x8000);
    u32 a = b & 0x7fffffff;
    if (a >= 0x7f800000) return f16{static_cast<u16>(sign | 0x7c00 | (a > 0x7f800000 ? 0x200 : 0))};
    int e = static_cast<int>(a >> 23) - 127;
    if (e > 15) return f16{static_cast<u16>(sign | 0x7c00)};
    u32 m = a & 0x7fffff;
    if (e >= -14) {
        u32 r = (static_cast<u32>(e + 15) << 10) | (m >> 13);
        u32 rem = m & 0x1fff;
        // A carry out of the fraction moves to the next exponent, up to infinity.
        if (rem > 0x1000 || (rem == 0x1000 && (r & 1) != 0)) ++r;
        return f16{static_cast<u16>(sign | r)};
    }
    if (e < -25) return f16{sign};
    // In units of the smallest subnormal 2^-24.
    m |= 0x800000;
    int shift = -(e + 1);
    u32 r = m >> shift;
    u32 rem = m & ((1u << shift) - 1);
    u32 half = 1u << (shift - 1);
    if (rem > half || (rem == half && (r & 1) != 0)) ++r;
    return f16{static_cast<u16>(sign | r)};
}

}  // namespace zelk::core::num
