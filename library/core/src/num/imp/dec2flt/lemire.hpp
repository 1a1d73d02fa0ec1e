// The Eisel-Lemire method: the significant digits times a 128-bit
// approximation of 5^q, with a proof of the rounding in nearly all cases.
#pragma once

#include "core/src/num/imp/dec2flt/float.hpp"
#include "core/src/num/imp/dec2flt/table.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::dec2flt::lemire {

using float_::BiasedFp;
using float_::RawFloat;

namespace detail {

struct U128 {
    u64 lo;
    u64 hi;
};

inline U128 full_multiplication(u64 a, u64 b) {
    u128 r = static_cast<u128>(a) * b;
    return {static_cast<u64>(r), static_cast<u64>(r >> 64)};
}

// floor(q × log2(10)) + 63, exact for |q| within the table.
constexpr i32 power(i32 q) { return ((q * (152170 + 65536)) >> 16) + 63; }

// w × 5^q, exact in the top `precision` bits unless the low word is all ones.
inline U128 compute_product_approx(i64 q, u64 w, usize precision) {
    const u64 mask = precision < 64 ? ~u64{0} >> precision : ~u64{0};
    const u64* entry = table::POWER_OF_FIVE_128[q - table::SMALLEST_POWER_OF_FIVE];
    U128 first = full_multiplication(w, entry[0]);
    if ((first.hi & mask) == mask) {
        U128 second = full_multiplication(w, entry[1]);
        first.lo += second.hi;
        if (second.hi > first.lo) ++first.hi;
    }
    return first;
}

}  // namespace detail

// w × 10^q rounded to F; `e` = -1 when undecided.
template <class F>
inline BiasedFp compute_float(i64 q, u64 w) {
    using R = RawFloat<F>;
    if (w == 0 || q < R::SMALLEST_POWER_OF_TEN) return BiasedFp::zero_pow2(0);
    if (q > R::LARGEST_POWER_OF_TEN) return BiasedFp::zero_pow2(R::INFINITE_POWER);
    const i32 lz = __builtin_clzll(w);
    w <<= lz;
    detail::U128 p = detail::compute_product_approx(q, w, R::SIG_BITS + 3);
    // The low word may be too small by one: only the exponents where the
    // product is exact enough can be decided.
    if (p.lo == ~u64{0} && (q < -27 || q > 55)) return BiasedFp::zero_pow2(-1);
    const i32 upperbit = static_cast<i32>(p.hi >> 63);
    const i32 shift = upperbit + 64 - R::SIG_BITS - 3;
    u64 mantissa = p.hi >> shift;
    i32 power2 = detail::power(static_cast<i32>(q)) + upperbit - lz - R::MINIMUM_EXPONENT;
    if (power2 <= 0) {
        if (-power2 + 1 >= 64) return BiasedFp::zero_pow2(0);
        const i32 sub_shift = -power2 + 1;
        mantissa >>= sub_shift;
        // Half precision has exact ties among its subnormals (the wider types
        // have none there): take them to even, not up. A tie needs w to be a
        // multiple of 5^-q, so q ≥ -27 for w below 2^64.
        const bool tie = p.lo <= 1 && q >= -27 && q <= R::MAX_EXPONENT_ROUND_TO_EVEN &&
                         (mantissa & 3) == 1 && shift + sub_shift < 64 &&
                         (mantissa << (shift + sub_shift)) == p.hi;
        if (!tie) mantissa += mantissa & 1;
        mantissa >>= 1;
        // Rounding up to 2^b gives the smallest normal value.
        power2 = mantissa >= (u64{1} << R::SIG_BITS) ? 1 : 0;
        return {mantissa, power2};
    }
    // An exact tie would round up below: take it to even.
    if (p.lo <= 1 && q >= R::MIN_EXPONENT_ROUND_TO_EVEN && q <= R::MAX_EXPONENT_ROUND_TO_EVEN &&
        (mantissa & 3) == 1 && (mantissa << shift) == p.hi)
        mantissa &= ~u64{1};
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (u64{2} << R::SIG_BITS)) {
        mantissa = u64{1} << R::SIG_BITS;
        ++power2;
    }
    mantissa &= ~(u64{1} << R::SIG_BITS);
    if (power2 >= R::INFINITE_POWER) return BiasedFp::zero_pow2(R::INFINITE_POWER);
    return {mantissa, power2};
}

}  // namespace zelk::core::num::imp::dec2flt::lemire
