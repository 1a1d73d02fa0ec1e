/*
 * Converts decimal text to a correctly rounded binary float using exact digit arithmetic, for
 * inputs the faster methods leave undecided. It scales the decimal by powers of two into [1/2, 1)
 * while `exp2` records the scaling, so that the decimal times 2^exp2 keeps the input's value. It
 * then shifts in the significand bits and rounds once to an integer.
 */
#include "core/src/num/imp/dec2flt/slow.hpp"

#include "core/src/num/imp/dec2flt/decimal_seq.hpp"

namespace zelk::core::num::imp::dec2flt::slow {

namespace {

constexpr usize MAX_SHIFT = 60;
// Entry n is the largest shift with 2^shift below 10^n (0 for n = 0), so scaling does not
// overshoot: 2^9 = 512 < 1000.
constexpr u8 POWERS[19] = {0, 3, 6, 9, 13, 16, 19, 23, 26, 29, 33, 36, 39, 43, 46, 49, 53, 56, 59};

// A shift by 2^get_shift(n) moves the point by at most n digits.
usize get_shift(usize n) { return n < 19 ? POWERS[n] : MAX_SHIFT; }

}  // namespace

template <class F>
float_::BiasedFp parse_long_mantissa(const u8* s, usize len) {
    using R = float_::RawFloat<F>;
    using decimal_seq::DecimalSeq;
    const float_::BiasedFp fp_zero = float_::BiasedFp::zero_pow2(0);
    const float_::BiasedFp fp_inf = float_::BiasedFp::zero_pow2(R::INFINITE_POWER);

    DecimalSeq d;
    decimal_seq::parse_decimal_seq(s, len, d);
    // Zero must leave here: shifting an empty sequence left changes nothing, and the loop below
    // would not end.
    if (d.digit_count == 0 || d.point < -324) return fp_zero;
    if (d.point >= 310) return fp_inf;

    i32 exp2 = 0;
    // For 1.5: dividing by 8 gives 0.1875, multiplying by 4 gives 0.75, and `exp2` ends at 3 - 2 =
    // 1.
    while (d.point > 0) {
        const usize shift = get_shift(static_cast<usize>(d.point));
        d.right_shift(shift);
        if (d.point < -DecimalSeq::DECIMAL_POINT_RANGE) return fp_zero;
        exp2 += static_cast<i32>(shift);
    }
    // Now the value is below 1; bring it into [1/2, 1).
    while (d.point <= 0) {
        usize shift;
        if (d.point == 0) {
            if (d.digits[0] >= 5) break;
            // A first digit of 1 allows a factor of 4, as 0.1999 × 4 is still below 1; 2 to 4
            // allow only 2.
            shift = d.digits[0] < 2 ? 2 : 1;
        } else {
            shift = get_shift(static_cast<usize>(-d.point));
        }
        d.left_shift(shift);
        if (d.point > DecimalSeq::DECIMAL_POINT_RANGE) return fp_inf;
        exp2 -= static_cast<i32>(shift);
    }
    // The significand is read as [1, 2).
    --exp2;
    // Subnormal range: hold the exponent at its minimum and let the significand lose leading bits
    // instead.
    while (R::MINIMUM_EXPONENT + 1 > exp2) {
        usize n = static_cast<usize>(R::MINIMUM_EXPONENT + 1 - exp2);
        if (n > MAX_SHIFT) n = MAX_SHIFT;
        d.right_shift(n);
        exp2 += static_cast<i32>(n);
    }
    if (exp2 - R::MINIMUM_EXPONENT >= R::INFINITE_POWER) return fp_inf;

    // From [1/2, 1) this yields SIG_BITS + 1 integer bits, hidden bit included.
    d.left_shift(R::SIG_BITS + 1);
    u64 mantissa = d.round();
    if (mantissa >= (u64{1} << (R::SIG_BITS + 1))) {
        // Rounding carried into a new bit.
        d.right_shift(1);
        ++exp2;
        mantissa = d.round();
        if (exp2 - R::MINIMUM_EXPONENT >= R::INFINITE_POWER) return fp_inf;
    }
    i32 power2 = exp2 - R::MINIMUM_EXPONENT;
    // No hidden bit means a subnormal, whose biased exponent is 0, not 1.
    if (mantissa < (u64{1} << R::SIG_BITS)) --power2;
    mantissa &= (u64{1} << R::SIG_BITS) - 1;
    return {mantissa, power2};
}

template float_::BiasedFp parse_long_mantissa<double>(const u8*, usize);
template float_::BiasedFp parse_long_mantissa<float>(const u8*, usize);
template float_::BiasedFp parse_long_mantissa<f16>(const u8*, usize);

}  // namespace zelk::core::num::imp::dec2flt::slow
