#include "core/src/num/imp/flt2dec/strategy/schubfach.hpp"

#include <bit>

#include "core/src/num/imp/flt2dec/mod.hpp"
#include "core/src/num/imp/flt2dec/strategy/digits.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::schubfach {

namespace {

// floor(log10(3/4 × 2^q)) and floor(e log2 10), exact over every exponent
// of a double (checked by tools/num/gen_tables.py).
constexpr i32 flog10_three_quarters_pow2(i32 q) {
    return static_cast<i32>((i64{q} * 661971961083 - 274743187321) >> 41);
}
constexpr i32 flog2pow10(i32 e) { return static_cast<i32>((i64{e} * 913124641741) >> 38); }

// cp × g / 2^127 rounded to odd, g = g1 × 2^63 + g0. The low 64 bits of
// g0 × cp and the lowest bit of g1 × cp are left out on purpose: g is above
// 10^-k by less than a unit, and what it adds lies below those bits, so a
// product that is exact in the decimals reads as exact (even) here.
inline u64 round_to_odd(u64 g1, u64 g0, u64 cp) {
    const u64 x1 = static_cast<u64>((static_cast<u128>(g0) * cp) >> 64);
    const u128 y = static_cast<u128>(g1) * cp;
    const u64 y0 = static_cast<u64>(y);
    const u64 y1 = static_cast<u64>(y >> 64);
    const u64 z = (y0 >> 1) + x1;
    constexpr u64 MASK63 = (u64{1} << 63) - 1;
    return (y1 + (z >> 63)) | (((z & MASK63) + MASK63) >> 63);
}

struct Decimal {
    u64 sig;
    i32 exp;  // the value is sig × 10^exp
};

// The shortest decimal, and of those the nearest (a tie to the even one),
// that reads back as c × 2^q. `regular`: the float below is as far as the
// float above (false for a power of two above the lowest binade).
inline Decimal to_decimal(u64 c, i32 q, bool regular) {
    // In units of a quarter of the value's unit: the value and its two
    // rounding boundaries, which read back when c is even.
    const u64 cb = c << 2;
    const u64 cbr = cb + 2;
    u64 cbl;
    i32 k;
    if (regular) {
        cbl = cb - 2;
        k = flog10pow2(q);
    } else {
        cbl = cb - 1;
        k = flog10_three_quarters_pow2(q);
    }
    const u64 out = c & 1;
    // Scaled by 10^-k the interval is 1 to 10 wide, and h places the binary
    // point of the product 127 bits up.
    const i32 h = q + flog2pow10(-k) + 2;
    const u64* g = G[k - K_MIN];
    const u64 vb = round_to_odd(g[0], g[1], cb << h);
    const u64 vbl = round_to_odd(g[0], g[1], cbl << h);
    const u64 vbr = round_to_odd(g[0], g[1], cbr << h);
    const u64 s = vb >> 2;
    // A multiple of ten inside is shorter than any other candidate (for s
    // from 10 up; below, ten and the one-digit candidates are equally long
    // and the nearest wins). At most one fits: the interval is under 10.
    if (s >= 10) {
        const u64 sp10 = s / 10 * 10;
        const u64 tp10 = sp10 + 10;
        const bool upin = vbl + out <= sp10 << 2;
        const bool wpin = (tp10 << 2) + out <= vbr;
        if (upin != wpin) return Decimal{upin ? sp10 : tp10, k};
    }
    // Otherwise s or s + 1, whichever is inside, or the nearer one.
    const u64 t = s + 1;
    const bool uin = vbl + out <= s << 2;
    const bool win = (t << 2) + out <= vbr;
    if (uin != win) return Decimal{uin ? s : t, k};
    const i64 cmp = static_cast<i64>(vb - ((s + t) << 1));
    return Decimal{cmp < 0 || (cmp == 0 && (s & 1) == 0) ? s : t, k};
}

template <u32 W, u32 EXP_BITS>
inline Digits shortest_of_bits(u64 bits, Slice<u8> buf) {
    constexpr i32 BIAS = (1 << (EXP_BITS - 1)) - 1;
    const u64 f = bits & ((u64{1} << W) - 1);
    const u32 e = static_cast<u32>(bits >> W) & ((1u << EXP_BITS) - 1);
    if ((f == 0 && e == 0) || e == (1u << EXP_BITS) - 1)
        panicking::panic("assertion failed: v.is_finite() && v != 0");
    Decimal d;
    const u64 c = e == 0 ? f : f | (u64{1} << W);
    const i32 q = (e == 0 ? 1 : static_cast<i32>(e)) - BIAS - static_cast<i32>(W);
    if (q <= 0 && q > -static_cast<i32>(W) - 1 && (c & ((u64{1} << -q) - 1)) == 0) {
        // An integer below 2^(W+1): its neighbours are at most one away, so
        // no other decimal as short reads back as it.
        d = Decimal{c >> -q, 0};
    } else {
        d = to_decimal(c, q, f != 0 || e <= 1);
    }
    // The digits without trailing zeros: at most 16 of them (an integer).
    while (d.sig % 100000000 == 0) {
        d.sig /= 100000000;
        d.exp += 8;
    }
    if (d.sig % 10000 == 0) {
        d.sig /= 10000;
        d.exp += 4;
    }
    if (d.sig % 100 == 0) {
        d.sig /= 100;
        d.exp += 2;
    }
    if (d.sig % 10 == 0) {
        d.sig /= 10;
        d.exp += 1;
    }
    const u32 n = digits::count_digits(d.sig);
    digits::write_digits(buf.ptr + n, d.sig, n);
    return Digits{n, static_cast<i16>(d.exp + static_cast<i32>(n))};
}

}  // namespace

template <class F>
Digits format_shortest(F v, Slice<u8> buf) {
    if (buf.len < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS");
    if constexpr (sizeof(F) == 8)
        return shortest_of_bits<52, 11>(::std::bit_cast<u64>(v), buf);
    else if constexpr (sizeof(F) == 4)
        return shortest_of_bits<23, 8>(::std::bit_cast<u32>(v), buf);
    else
        return shortest_of_bits<10, 5>(v.bits, buf);
}

template Digits format_shortest<double>(double, Slice<u8>);
template Digits format_shortest<float>(float, Slice<u8>);
template Digits format_shortest<f16>(f16, Slice<u8>);

}  // namespace zelk::core::num::imp::flt2dec::strategy::schubfach
