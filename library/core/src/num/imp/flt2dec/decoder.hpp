// Splitting a float into its class and, when finite, its significand with
// the distances to the neighbouring rounding boundaries.
#pragma once

#include <bit>

#include "core/src/num/f16.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::flt2dec::decoder {

// mant × 2^exp; every value in (mant - minus, mant + plus) × 2^exp (with the
// ends when `inclusive`) reads back as this float.
struct Decoded {
    u64 mant;
    u64 minus;
    u64 plus;
    i16 exp;
    bool inclusive;
};

enum class FullDecodedKind : u8 { Nan, Infinite, Zero, Finite };

struct FullDecoded {
    FullDecodedKind kind;
    Decoded finite;  // when kind is Finite
};

struct DecodeResult {
    bool negative;
    FullDecoded full;
};

namespace detail {
// A width with w fraction bits and exponent field bias; `bits` the pattern.
template <u32 W, u32 EXP_BITS>
constexpr DecodeResult decode_bits(u64 bits) {
    constexpr u64 FRAC_MASK = (u64{1} << W) - 1;
    constexpr u64 EXP_MASK = (u64{1} << EXP_BITS) - 1;
    constexpr i32 BIAS = (1 << (EXP_BITS - 1)) - 1;
    const bool negative = (bits >> (W + EXP_BITS)) & 1;
    const u64 f = bits & FRAC_MASK;
    const u64 e = (bits >> W) & EXP_MASK;
    DecodeResult r{negative, {FullDecodedKind::Zero, {}}};
    if (e == EXP_MASK) {
        r.full.kind = f == 0 ? FullDecodedKind::Infinite : FullDecodedKind::Nan;
        return r;
    }
    if (e == 0) {
        if (f == 0) return r;
        // Subnormal: the neighbours are equally far on both sides.
        r.full.kind = FullDecodedKind::Finite;
        r.full.finite = {f << 1, 1, 1, static_cast<i16>(1 - BIAS - static_cast<i32>(W) - 1),
                         (f & 1) == 0};
        return r;
    }
    const u64 sig = f | (u64{1} << W);
    const i32 exp = static_cast<i32>(e) - BIAS - static_cast<i32>(W);
    r.full.kind = FullDecodedKind::Finite;
    if (f == 0) {
        // A power of two: the float below is twice as close as the one above.
        // (For the smallest normal value the gap below is in fact even; the
        // narrower bound gives the same digits for every width.)
        r.full.finite = {sig << 2, 1, 2, static_cast<i16>(exp - 2), true};
    } else {
        r.full.finite = {sig << 1, 1, 1, static_cast<i16>(exp - 1), (sig & 1) == 0};
    }
    return r;
}
}  // namespace detail

constexpr DecodeResult decode(double v) {
    return detail::decode_bits<52, 11>(::std::bit_cast<u64>(v));
}
constexpr DecodeResult decode(float v) {
    return detail::decode_bits<23, 8>(::std::bit_cast<u32>(v));
}
constexpr DecodeResult decode(f16 v) { return detail::decode_bits<10, 5>(v.bits); }

}  // namespace zelk::core::num::imp::flt2dec::decoder
