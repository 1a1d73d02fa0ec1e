#include "core/src/num/imp/flt2dec/strategy/fixed.hpp"

#include "core/src/num/imp/flt2dec/strategy/digits.hpp"
#include "core/src/num/imp/pow10.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::fixed {

namespace {

constexpr u64 pow5(u32 n) {
    u64 r = 1;
    for (u32 i = 0; i < n; ++i) r *= 5;
    return r;
}
constexpr u64 POW5[20] = {pow5(0),  pow5(1),  pow5(2),  pow5(3),  pow5(4),  pow5(5),  pow5(6),
                          pow5(7),  pow5(8),  pow5(9),  pow5(10), pow5(11), pow5(12), pow5(13),
                          pow5(14), pow5(15), pow5(16), pow5(17), pow5(18), pow5(19)};

using digits::count_digits;
using digits::write_digits;

}  // namespace

Fixed format_exact_fixed(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    constexpr Fixed DECLINED{Outcome::Declined, {0, 0}};
    if (limit > 0 || limit < -MAX_PLACES || buf.len == 0) return DECLINED;
    const u32 p = static_cast<u32>(-limit);
    const u64 mant = d.mant;
    // The value is int_part + frac / 10^p, rounded; `exact` when nothing
    // was dropped.
    u64 int_part;
    u64 frac = 0;
    bool exact = true;
    if (d.exp >= 0) {
        if (d.exp >= 64 || (d.exp > 0 && (mant >> (64 - d.exp)) != 0)) return DECLINED;
        int_part = mant << d.exp;
    } else {
        const u32 s = static_cast<u32>(-d.exp);
        u64 f;
        if (s < 64) {
            int_part = mant >> s;
            f = mant & ((u64{1} << s) - 1);
        } else {
            int_part = 0;
            f = mant;
        }
        // f / 2^s × 10^p = f × 5^p / 2^(s - p), below 10^p; f × 5^p < 2^100.
        const u128 x = static_cast<u128>(f) * POW5[p];
        if (s <= p) {
            frac = static_cast<u64>(x << (p - s));
        } else if (s - p > 100) {
            // Below half a unit of the last place, and not zero.
            exact = f == 0;
        } else {
            const u32 sh = s - p;
            frac = static_cast<u64>(x >> sh);
            const u128 rem = x & ((u128{1} << sh) - 1);
            const u128 half = u128{1} << (sh - 1);
            exact = rem == 0;
            // The last digit's parity is that of frac, or of the integer part
            // when there are no places.
            const u64 last = p > 0 ? frac : int_part;
            if (rem > half || (rem == half && (last & 1) != 0)) {
                if (++frac == U64_POW10[p]) {
                    frac = 0;
                    ++int_part;
                }
            }
        }
    }
    if (int_part == 0 && frac == 0) return Fixed{Outcome::Zero, {0, 0}};

    // The digits of int_part × 10^p + frac without leading zeros.
    u32 ndigits;
    i32 k;
    if (int_part != 0) {
        const u32 nint = count_digits(int_part);
        ndigits = nint + p;
        k = static_cast<i32>(nint);
    } else {
        ndigits = count_digits(frac);
        k = static_cast<i32>(ndigits) - static_cast<i32>(p);
    }
    u8 spill[40];
    const bool fits = ndigits < buf.len;
    u8* out = fits ? buf.ptr : spill;
    if (int_part != 0) {
        write_digits(out + (ndigits - p), int_part, ndigits - p);
        write_digits(out + ndigits, frac, p);
    } else {
        write_digits(out + ndigits, frac, ndigits);
    }
    if (fits) return Fixed{Outcome::Digits, {ndigits, static_cast<i16>(k)}};
    // A shorter buffer takes the leading digits; only exact trailing zeros
    // may be cut without a second rounding.
    if (!exact) return DECLINED;
    for (usize i = buf.len; i < ndigits; ++i)
        if (spill[i] != '0') return DECLINED;
    __builtin_memcpy(buf.ptr, spill, buf.len);
    return Fixed{Outcome::Digits, {buf.len, static_cast<i16>(k)}};
}

}  // namespace zelk::core::num::imp::flt2dec::strategy::fixed
