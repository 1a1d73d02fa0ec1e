// The per-type constants and bit assembly of the float parser.
#pragma once

#include <bit>

#include "core/src/num/f16.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::dec2flt::float_ {

// The result in base 2: significand without the hidden bit and the biased
// exponent; `e` = -1 means that Eisel-Lemire could not decide.
struct BiasedFp {
    u64 f;
    i32 e;

    static constexpr BiasedFp zero_pow2(i32 e) { return {0, e}; }
    constexpr bool operator==(const BiasedFp&) const = default;
};

template <class F>
struct RawFloat;

template <>
struct RawFloat<double> {
    using Bits = u64;
    // The type the fast path computes in; wide enough that rounding its
    // result once more to F changes nothing.
    using Calc = double;
    static constexpr i32 SIG_BITS = 52;
    static constexpr i32 MINIMUM_EXPONENT = -1023;
    static constexpr i32 INFINITE_POWER = 0x7ff;
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -22;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 22;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 37;
    static constexpr u64 MAX_MANTISSA_FAST_PATH = u64{2} << 52;
    static constexpr i64 SMALLEST_POWER_OF_TEN = -342;
    static constexpr i64 LARGEST_POWER_OF_TEN = 308;
    static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -4;
    static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = 23;
    static constexpr Bits NAN_BITS = 0x7ff8000000000000;
    static constexpr Bits SIGN_BIT = Bits{1} << 63;

    static constexpr double POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static double from_calc(double v) { return v; }
    static double from_bits(Bits b) { return ::std::bit_cast<double>(b); }
    static Bits to_bits(double v) { return ::std::bit_cast<Bits>(v); }
};

template <>
struct RawFloat<float> {
    using Bits = u32;
    using Calc = float;
    static constexpr i32 SIG_BITS = 23;
    static constexpr i32 MINIMUM_EXPONENT = -127;
    static constexpr i32 INFINITE_POWER = 0xff;
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -10;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 10;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 17;
    static constexpr u64 MAX_MANTISSA_FAST_PATH = u64{2} << 23;
    static constexpr i64 SMALLEST_POWER_OF_TEN = -65;
    static constexpr i64 LARGEST_POWER_OF_TEN = 38;
    static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -17;
    static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = 10;
    static constexpr Bits NAN_BITS = 0x7fc00000;
    static constexpr Bits SIGN_BIT = Bits{1} << 31;

    static constexpr float POW10[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                        1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    static float from_calc(float v) { return v; }
    static float from_bits(Bits b) { return ::std::bit_cast<float>(b); }
    static Bits to_bits(float v) { return ::std::bit_cast<Bits>(v); }
};

template <>
struct RawFloat<f16> {
    using Bits = u16;
    // Single precision has 24 ≥ 2 × 11 + 2 bits, so a product or quotient
    // rounded to it and then to half precision is still correctly rounded.
    using Calc = float;
    static constexpr i32 SIG_BITS = 10;
    static constexpr i32 MINIMUM_EXPONENT = -15;
    static constexpr i32 INFINITE_POWER = 0x1f;
    static constexpr i64 MIN_EXPONENT_FAST_PATH = -4;
    static constexpr i64 MAX_EXPONENT_FAST_PATH = 4;
    static constexpr i64 MAX_EXPONENT_DISGUISED_FAST_PATH = 7;
    static constexpr u64 MAX_MANTISSA_FAST_PATH = u64{2} << 10;
    static constexpr i64 SMALLEST_POWER_OF_TEN = -27;
    static constexpr i64 LARGEST_POWER_OF_TEN = 4;
    static constexpr i64 MIN_EXPONENT_ROUND_TO_EVEN = -22;
    // Every power up to the largest one may give an exact tie.
    static constexpr i64 MAX_EXPONENT_ROUND_TO_EVEN = LARGEST_POWER_OF_TEN;
    static constexpr Bits NAN_BITS = 0x7e00;
    static constexpr Bits SIGN_BIT = Bits{1} << 15;

    static constexpr float POW10[5] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f};
    static f16 from_calc(float v) { return f16_from_f32(v); }
    static f16 from_bits(Bits b) { return f16{b}; }
    static Bits to_bits(f16 v) { return v.bits; }
};

}  // namespace zelk::core::num::imp::dec2flt::float_
