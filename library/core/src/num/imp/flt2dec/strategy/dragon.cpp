/*
 * Generates decimal digits with exact big-integer arithmetic. Both entry points hold the value as
 * a fraction mant / scale and estimate its decimal exponent k, which a fix-up then raises by one
 * where needed. Each division by scale yields one digit, and the remainder times 10 feeds the
 * next. format_shortest stops once the digits identify the float, format_exact at the buffer
 * length or at limit; both leave the final carry to round_up and raise k when it runs past the
 * first digit.
 */
#include "core/src/num/imp/flt2dec/strategy/dragon.hpp"

#include "core/src/num/imp/flt2dec/mod.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::dragon {

using bignum::Big32x40;

namespace {

constexpr u32 POW10[10] = {1,      10,      100,      1000,      10000,
                           100000, 1000000, 10000000, 100000000, 1000000000};
// Dividing by 2 × 10^n gives half a unit of the nth digit.
constexpr u32 TWOPOW10[10] = {2,      20,      200,      2000,      20000,
                              200000, 2000000, 20000000, 200000000, 2000000000};

// floor(log10(mant × 2^exp)) or one more: 1292913986 = floor(2^32 × log10 2).
inline i16 estimate_scaling_factor(u64 mant, i16 exp) {
    // The bit count of mant - 1 is log2 rounded up; small values are split off because clz of zero
    // is undefined. 513 and 1000 both give 10 bits and an estimate of 3: right for 0.513 × 10^3,
    // one short for 0.1 × 10^4.
    const i64 nbits = mant <= 1 ? 0 : 64 - __builtin_clzll(mant - 1);
    return static_cast<i16>(((nbits + exp) * 1292913986) >> 32);
}

// The digit floor(x / scale) (below 16) and x mod scale.
inline u8 div_rem_upto_16(Big32x40& x, const Big32x40& scale, const Big32x40& scale2,
                          const Big32x40& scale4, const Big32x40& scale8) {
    // Needs x < 16 × scale, so that each multiple is taken at most once, largest first. The
    // callers keep x < 10 × scale, which makes d a decimal digit.
    u8 d = 0;
    if (scale8 <= x) {
        x.sub(scale8);
        d += 8;
    }
    if (scale4 <= x) {
        x.sub(scale4);
        d += 4;
    }
    if (scale2 <= x) {
        x.sub(scale2);
        d += 2;
    }
    if (scale <= x) {
        x.sub(scale);
        d += 1;
    }
    return d;
}

void check_preconditions(const decoder::Decoded& d) {
    if (d.mant == 0) panicking::panic("assertion failed: d.mant > 0");
    if (d.minus == 0) panicking::panic("assertion failed: d.minus > 0");
    if (d.plus == 0) panicking::panic("assertion failed: d.plus > 0");
    u64 sum;
    if (__builtin_add_overflow(d.mant, d.plus, &sum))
        panicking::panic("assertion failed: d.mant.checked_add(d.plus).is_some()");
    if (d.mant < d.minus)
        panicking::panic("assertion failed: d.mant.checked_sub(d.minus).is_some()");
}

}  // namespace

Big32x40& mul_pow10(Big32x40& x, usize n) {
    if (n < 8) return x.mul_small(POW10[n & 7]);
    // 5^n in pieces, then 2^n in one shift.
    if ((n & 7) != 0) x.mul_small(POW10[n & 7] >> (n & 7));
    // 10^m >> m is exactly 5^m, here 390625. For n = 21 the factors are 5^5 and 5^16, then a shift
    // by 21.
    if ((n & 8) != 0) x.mul_small(POW10[8] >> 8);
    if ((n & 16) != 0) x.mul_digits(POW5TO16, 2);
    if ((n & 32) != 0) x.mul_digits(POW5TO32, 3);
    if ((n & 64) != 0) x.mul_digits(POW5TO64, 5);
    if ((n & 128) != 0) x.mul_digits(POW5TO128, 10);
    if ((n & 256) != 0) x.mul_digits(POW5TO256, 19);
    return x.mul_pow2(n);
}

Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf) {
    check_preconditions(d);
    if (buf.len < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS");

    // a < b, or a <= b when the boundaries read back.
    const bool inclusive = d.inclusive;
    auto below = [inclusive](const Big32x40& a, const Big32x40& b) {
        int c = a.compare(b);
        return inclusive ? c <= 0 : c < 0;
    };

    // The upper boundary decides k, because the shortest digits may lie above the value.
    i16 k = estimate_scaling_factor(d.mant + d.plus, d.exp);
    Big32x40 mant = Big32x40::from_u64(d.mant);
    Big32x40 minus = Big32x40::from_u64(d.minus);
    Big32x40 plus = Big32x40::from_u64(d.plus);
    Big32x40 scale = Big32x40::from_small(1);
    // scale is the common denominator: mant, minus and plus must get the same factors to stay
    // comparable.
    if (d.exp < 0) {
        scale.mul_pow2(static_cast<usize>(-d.exp));
    } else {
        mant.mul_pow2(static_cast<usize>(d.exp));
        minus.mul_pow2(static_cast<usize>(d.exp));
        plus.mul_pow2(static_cast<usize>(d.exp));
    }
    if (k >= 0) {
        mul_pow10(scale, static_cast<usize>(k));
    } else {
        mul_pow10(mant, static_cast<usize>(-k));
        mul_pow10(minus, static_cast<usize>(-k));
        mul_pow10(plus, static_cast<usize>(-k));
    }

    // The estimate may be one too small.
    {
        Big32x40 upper = mant;
        upper.add(plus);
        // Either branch leaves mant / scale equal to value / 10^(k - 1), whose integer part is the
        // first digit.
        if (below(scale, upper)) {
            ++k;
        } else {
            mant.mul_small(10);
            minus.mul_small(10);
            plus.mul_small(10);
        }
    }

    Big32x40 scale2 = scale;
    scale2.mul_pow2(1);
    Big32x40 scale4 = scale;
    scale4.mul_pow2(2);
    Big32x40 scale8 = scale;
    scale8.mul_pow2(3);

    usize i = 0;
    bool down, up;
    // For mant = 77, exp = -8 and distances of 1 (about 0.3008), scale is 256 and mant has become
    // 770. Digit 3 leaves 2, below minus = 10, so "3" with k = 0 suffices.
    for (;;) {
        const u8 digit = div_rem_upto_16(mant, scale, scale2, scale4, scale8);
        buf.ptr[i++] = static_cast<u8>('0' + digit);
        down = below(mant, minus);
        Big32x40 upper = mant;
        upper.add(plus);
        up = below(scale, upper);
        if (down || up) break;
        // The distances grow tenfold while scale stays, so the loop must end.
        mant.mul_small(10);
        minus.mul_small(10);
        plus.mul_small(10);
    }

    // Both candidates inside: the nearer one; an exact tie to the even one,
    // as std::to_chars and every shortest printer that rounds half to even.
    bool round = up;
    if (up && down) {
        Big32x40 twice = mant;
        twice.mul_pow2(1);
        const int c = twice.compare(scale);
        round = c > 0 || (c == 0 && ((buf.ptr[i - 1] - '0') & 1) == 1);
    }
    if (round) {
        Option<u8> c = round_up(Slice<u8>{buf.ptr, i});
        if (c.is_some()) {
            buf.ptr[i++] = *c;
            ++k;
        }
    }
    return Digits{i, k};
}

Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    check_preconditions(d);

    i16 k = estimate_scaling_factor(d.mant, d.exp);
    Big32x40 mant = Big32x40::from_u64(d.mant);
    Big32x40 scale = Big32x40::from_small(1);
    if (d.exp < 0)
        scale.mul_pow2(static_cast<usize>(-d.exp));
    else
        mant.mul_pow2(static_cast<usize>(d.exp));
    if (k >= 0)
        mul_pow10(scale, static_cast<usize>(k));
    else
        mul_pow10(mant, static_cast<usize>(-k));

    // Fix-up against half a unit of the last requested digit, so that a
    // value that rounds up to the next power of ten gets the larger k.
    {
        Big32x40 h = scale;
        usize remaining = buf.len;
        // The tables stop at 10^9, hence the steps: 17 digits divide by 10^9, then by 2 × 10^8.
        while (remaining > 9) {
            h.div_rem_small(POW10[9]);
            remaining -= 9;
        }
        h.div_rem_small(TWOPOW10[remaining]);
        h.add(mant);
        // 9.96 in two digits: 0.996 + 0.005 reaches 1, so k becomes 2, the digits come out as "09"
        // and the last rounding makes them "10".
        if (scale <= h)
            ++k;
        else
            mant.mul_small(10);
    }

    usize len = 0;
    if (k >= limit) {
        // One digit per place from 10^(k - 1) down to 10^limit: k = 2 and limit = -3 give five.
        const usize avail = static_cast<usize>(k - limit);
        len = avail < buf.len ? avail : buf.len;
    }

    if (len > 0) {
        Big32x40 scale2 = scale;
        scale2.mul_pow2(1);
        Big32x40 scale4 = scale;
        scale4.mul_pow2(2);
        Big32x40 scale8 = scale;
        scale8.mul_pow2(3);
        for (usize i = 0; i < len; ++i) {
            if (mant.is_zero()) {
                // The rest is exact zeros: no rounding.
                for (usize j = i; j < len; ++j) buf.ptr[j] = '0';
                return Digits{len, k};
            }
            const u8 digit = div_rem_upto_16(mant, scale, scale2, scale4, scale8);
            buf.ptr[i] = static_cast<u8>('0' + digit);
            mant.mul_small(10);
        }
    }

    // Round half to even on what is left.
    Big32x40 half = scale;
    // mant already carries the factor 10 for the next digit, so half a unit is 5 × scale. With no
    // digits a tie stays at zero, which is even.
    half.mul_small(5);
    const int order = mant.compare(half);
    if (order > 0 || (order == 0 && len > 0 && ((buf.ptr[len - 1] - '0') & 1) == 1)) {
        Option<u8> c = round_up(Slice<u8>{buf.ptr, len});
        if (c.is_some()) {
            ++k;
            // 0.006 with limit = -2 starts with k = -2 and no digits; rounding gives "1" with k =
            // -1, that is 0.01. A full buffer just drops the extra zero.
            if (k > limit && len < buf.len) {
                buf.ptr[len] = *c;
                ++len;
            }
        }
    }
    return Digits{len, k};
}

}  // namespace zelk::core::num::imp::flt2dec::strategy::dragon
