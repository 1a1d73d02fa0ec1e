/*
 * Turns a decoded float into decimal digits in 64-bit arithmetic. The value is scaled by a cached
 * power of ten so that its integer part fits 32 bits; integer digits then come off by division,
 * fraction digits by repeated multiplication by ten. The error of the scaling travels with the
 * remainder into round_and_weed or possibly_round, which give None when it could change the
 * answer. The plain forms then let Dragon start over in the same buffer, and format_exact tries
 * the fixed-place method before either.
 */
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"

#include "core/src/num/imp/diy_float.hpp"
#include "core/src/num/imp/flt2dec/mod.hpp"
#include "core/src/num/imp/flt2dec/strategy/dragon.hpp"
#include "core/src/num/imp/flt2dec/strategy/fixed.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::grisu {

namespace {

using diy_float::Fp;

struct Cached {
    i16 minusk;  // minus the decimal exponent of the cached power
    Fp power;
};

// The cached power that brings a value of binary exponent e (as given by
// gamma = GAMMA - e - 64) into the window of ALPHA and GAMMA.
inline Cached cached_power(i16 gamma) {
    // Maps gamma from -1087 to 1039 linearly onto entries 0 to 80. For 1.0 the normalised e is
    // -63, so gamma is -33 and idx is 1054 × 80 / 2126 = 39, the entry of 10^4.
    const i32 offset = CACHED_POW10_FIRST_E;
    const i32 range = static_cast<i32>(CACHED_POW10_LAST_E) - offset;
    const i32 idx = ((static_cast<i32>(gamma) - offset) * 80) / range;
    const CachedPow& c = CACHED_POW10[idx];
    return Cached{static_cast<i16>(-c.k), Fp{c.f, c.e}};
}

struct Pow10 {
    u32 kappa;
    u32 ten_kappa;
};

// The largest 10^kappa <= x (x > 0).
inline Pow10 max_pow10_no_more_than(u32 x) {
    constexpr u32 X[10] = {1,      10,      100,      1000,      10000,
                           100000, 1000000, 10000000, 100000000, 1000000000};
    u32 k = 9;
    while (k > 0 && x < X[k]) --k;
    return Pow10{k, X[k]};
}

constexpr u32 POW10_UP_TO_9[10] = {1,      10,      100,      1000,      10000,
                                   100000, 1000000, 10000000, 100000000, 1000000000};

// Step 11.6: move the last digit down while that keeps the candidate inside
// and closer to v, then prove that no other candidate is as close.
Option<Digits> round_and_weed(Slice<u8> buf, usize len, i16 exp, u64 remainder, u64 threshold,
                              u64 plus1v, u64 ten_kappa, u64 ulp) {
    const u64 plus1v_down = plus1v + ulp;  // distance from upper to v - ulp
    const u64 plus1v_up = plus1v - ulp;    // distance from upper to v + ulp
    u64 plus1w = remainder;
    u8& last = buf.ptr[len - 1];
    // Each step lowers the last digit, which moves the candidate ten_kappa further from the upper
    // bound. It is taken only if the candidate stays inside and ends no farther from v + ulp: with
    // plus1v_up 54, threshold 100 and ten_kappa 30, plus1w goes from 10 to 40 and stops, as 54 -
    // 40 < 70 - 54.
    while (
        plus1w < plus1v_up && threshold - plus1w >= ten_kappa &&
        (plus1w + ten_kappa < plus1v_up || plus1v_up - plus1w >= plus1w + ten_kappa - plus1v_up)) {
        --last;
        plus1w += ten_kappa;
    }
    // The same test against v - ulp. If it asks for one more step, the two ends of the error range
    // disagree on the nearest candidate: in the example a plus1v_down of 56 does, as 56 - 40 >= 70
    // - 56.
    if (plus1w < plus1v_down && threshold - plus1w >= ten_kappa &&
        (plus1w + ten_kappa < plus1v_down ||
         plus1v_down - plus1w >= plus1w + ten_kappa - plus1v_down))
        return None;
    if (2 * ulp <= plus1w && plus1w <= threshold - 4 * ulp) return Digits{len, exp};
    return None;
}

// Step 12.6.
Option<Digits> possibly_round(Slice<u8> buf, usize len, i16 exp, i16 limit, u64 remainder,
                              u64 ten_kappa, u64 ulp) {
    if (ulp >= ten_kappa) return None;
    // The error must stay under half a unit of the last place. Written as a subtraction it cannot
    // overflow, and the test above keeps it from wrapping.
    if (ten_kappa - ulp <= ulp) return None;
    // Rounds down only if remainder + ulp is at most half of ten_kappa; the next branch rounds up
    // only if remainder - ulp is at least half. With ten_kappa 100 and ulp 5, remainder 40 goes
    // down, 60 goes up and 47 is undecided.
    if (ten_kappa - remainder > remainder && ten_kappa - 2 * remainder >= 2 * ulp)
        return Digits{len, exp};
    if (remainder > ulp && ten_kappa - (remainder - ulp) <= remainder - ulp) {
        Option<u8> c = round_up(Slice<u8>{buf.ptr, len});
        if (c.is_some()) {
            ++exp;
            // With the exponent one higher, a fixed limit calls for one more digit, which is
            // stored only if the buffer has room.
            if (exp > limit && len < buf.len) {
                buf.ptr[len] = *c;
                ++len;
            }
        }
        return Digits{len, exp};
    }
    return None;
}

}  // namespace

Option<Digits> format_shortest_opt(const decoder::Decoded& d, Slice<u8> buf) {
    if (d.mant == 0) panicking::panic("assertion failed: d.mant > 0");
    if (d.minus == 0) panicking::panic("assertion failed: d.minus > 0");
    if (d.plus == 0) panicking::panic("assertion failed: d.plus > 0");
    u64 upper_mant;
    if (__builtin_add_overflow(d.mant, d.plus, &upper_mant))
        panicking::panic("assertion failed: d.mant.checked_add(d.plus).is_some()");
    if (d.mant < d.minus)
        panicking::panic("assertion failed: d.mant.checked_sub(d.minus).is_some()");
    if (buf.len < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS");
    if (upper_mant >= (u64{1} << 61))
        panicking::panic("assertion failed: d.mant + d.plus < (1 << 61)");

    Fp plus = Fp{upper_mant, d.exp}.normalize();
    Fp minus = Fp{d.mant - d.minus, d.exp}.normalize_to(plus.e);
    Fp v = Fp{d.mant, d.exp}.normalize_to(plus.e);

    const Cached cached = cached_power(static_cast<i16>(GAMMA - plus.e - 64));
    plus = plus.mul(cached.power);
    minus = minus.mul(cached.power);
    v = v.mul(cached.power);

    // Widened by one unit on each side for the error of the scaling.
    const u64 plus1 = plus.f + 1;
    const u64 minus1 = minus.f - 1;
    // The window keeps e between 32 and 60: the integer part fits a u32, and a fraction below 2^60
    // can be multiplied by ten without overflow.
    const u32 e = static_cast<u32>(-plus.e);
    const u64 one = u64{1} << e;
    const u32 plus1int = static_cast<u32>(plus1 >> e);
    const u64 plus1frac = plus1 & (one - 1);
    const Pow10 max = max_pow10_no_more_than(plus1int);
    // The integer part has kappa + 1 digits. For 1.2345 scaled by 10^4, 12345 gives kappa 4 and
    // exp 4 - 4 + 1 = 1, that is 0.12345 × 10^1.
    const i16 exp = static_cast<i16>(static_cast<i32>(max.kappa) + cached.minusk + 1);

    const u64 delta1 = plus1 - minus1;
    const u64 delta1frac = delta1 & (one - 1);

    usize i = 0;
    u32 ten_kappa = max.ten_kappa;
    u32 remainder = plus1int;
    for (;;) {
        const u32 q = remainder / ten_kappa;
        const u32 r = remainder % ten_kappa;
        buf.ptr[i++] = static_cast<u8>('0' + q);
        const u64 plus1rem = (static_cast<u64>(r) << e) + plus1frac;
        // What is left is less than the width of the interval, so the digits so far already lie
        // inside it.
        if (plus1rem < delta1)
            return round_and_weed(buf, i, exp, plus1rem, delta1, plus1 - v.f,
                                  static_cast<u64>(ten_kappa) << e, 1);
        if (i > max.kappa) break;
        ten_kappa /= 10;
        remainder = r;
    }

    u64 frac = plus1frac;
    // Getting here means delta1 <= plus1frac < one, so the fraction bits hold all of delta1.
    u64 threshold = delta1frac;
    u64 ulp = 1;
    for (;;) {
        if (i == buf.len) return None;
        frac *= 10;
        threshold *= 10;
        ulp *= 10;
        const u64 q = frac >> e;
        const u64 r = frac & (one - 1);
        buf.ptr[i++] = static_cast<u8>('0' + q);
        if (r < threshold)
            return round_and_weed(buf, i, exp, r, threshold, (plus1 - v.f) * ulp, one, ulp);
        frac = r;
    }
}

Option<Digits> format_exact_opt(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    if (d.mant == 0) panicking::panic("assertion failed: d.mant > 0");
    if (d.mant >= (u64{1} << 61)) panicking::panic("assertion failed: d.mant < (1 << 61)");
    if (buf.len == 0) panicking::panic("assertion failed: !buf.is_empty()");

    Fp v = Fp{d.mant, d.exp}.normalize();
    const Cached cached = cached_power(static_cast<i16>(GAMMA - v.e - 64));
    v = v.mul(cached.power);

    const u32 e = static_cast<u32>(-v.e);
    const u64 one = u64{1} << e;
    const u32 vint = static_cast<u32>(v.f >> e);
    const u64 vfrac = v.f & (one - 1);

    // Without a fraction and with more digits asked than the integer part
    // has, the missing digits would need a rounding that cannot be proved.
    const usize requested = buf.len;
    if (vfrac == 0 && (requested >= 11 || vint < POW10_UP_TO_9[requested - 1])) return None;

    u64 err = 1;
    const Pow10 max = max_pow10_no_more_than(vint);
    const i16 exp = static_cast<i16>(static_cast<i32>(max.kappa) + cached.minusk + 1);
    // No place at or above the limit has a digit yet; only rounding up can create one. The unit to
    // round at is ten times ten_kappa, which may overflow once shifted, so the remainder is
    // divided by ten instead.
    if (exp <= limit)
        return possibly_round(buf, 0, exp, limit, v.f / 10, static_cast<u64>(max.ten_kappa) << e,
                              err << e);
    const usize len =
        static_cast<usize>(exp - limit) < buf.len ? static_cast<usize>(exp - limit) : buf.len;

    usize i = 0;
    u32 ten_kappa = max.ten_kappa;
    u32 remainder = vint;
    for (;;) {
        const u32 q = remainder / ten_kappa;
        const u32 r = remainder % ten_kappa;
        buf.ptr[i++] = static_cast<u8>('0' + q);
        if (i == len) {
            const u64 vrem = (static_cast<u64>(r) << e) + vfrac;
            return possibly_round(buf, len, exp, limit, vrem, static_cast<u64>(ten_kappa) << e,
                                  err << e);
        }
        if (i > max.kappa) break;
        ten_kappa /= 10;
        remainder = r;
    }

    u64 frac = vfrac;
    // Once err reaches half of one, possibly_round could no longer decide, so the loop gives up.
    const u64 maxerr = u64{1} << (e - 1);
    while (err < maxerr) {
        frac *= 10;
        err *= 10;
        const u64 q = frac >> e;
        const u64 r = frac & (one - 1);
        buf.ptr[i++] = static_cast<u8>('0' + q);
        if (i == len) return possibly_round(buf, len, exp, limit, r, one, err);
        frac = r;
    }
    return None;
}

Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf) {
    Option<Digits> r = format_shortest_opt(d, buf);
    if (r.is_some()) return *r;
    return dragon::format_shortest(d, buf);
}

Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit) {
    // Integer arithmetic first where it reaches: exact without any proof.
    const fixed::Fixed f = fixed::format_exact_fixed(d, buf, limit);
    // Zero goes on to the later methods just as Declined does.
    if (f.outcome == fixed::Outcome::Digits) return f.digits;
    Option<Digits> r = format_exact_opt(d, buf, limit);
    if (r.is_some()) return *r;
    return dragon::format_exact(d, buf, limit);
}

}  // namespace zelk::core::num::imp::flt2dec::strategy::grisu
