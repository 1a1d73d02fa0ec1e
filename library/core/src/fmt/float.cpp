#include "core/src/fmt/float.hpp"

#include "core/src/num/imp/flt2dec/strategy/digits.hpp"
#include "core/src/num/imp/flt2dec/strategy/fixed.hpp"
#include "core/src/num/imp/flt2dec/strategy/schubfach.hpp"
#include "core/src/num/imp/pow10.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::fmt {

namespace float_ {

namespace flt2dec = core::num::imp::flt2dec;
namespace strategy = flt2dec::strategy;

namespace {
// The exact forms' digit buffer: enough for every width.
constexpr usize EXACT_BUF = 1024;
// Room left in every digit buffer past the part lent to the digit
// generators, so that pieces can be copied a block at a time.
constexpr usize SPARE = 32;

inline bool inside(const u8* p, usize n, const u8* buf, usize cap) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(buf);
    return a >= b && a - b <= cap - n;
}

// A number without width in one write. Pieces in the digit buffer, and
// runs of zeros, are copied SPARE bytes at a time: the bytes past a piece
// are written over by the next one or left out.
Result write_unpadded(Formatter& f, const flt2dec::Formatted& x, const u8* buf, usize cap) {
    static constexpr char ZEROES[SPARE + 1] = "00000000000000000000000000000000";
    // Every shortest decimal form of a double fits (at most 327 bytes).
    constexpr usize MAX = 400;
    usize total = x.sign.len;
    for (const flt2dec::Part& p : x.parts) total += p.len();
    if (total > MAX) return f.write_formatted_parts(x);
    char out[MAX + SPARE];
    usize n = 0;
    for (usize i = 0; i < x.sign.len; ++i) out[n++] = x.sign.ptr[i];
    for (const flt2dec::Part& p : x.parts) {
        switch (p.kind) {
            case flt2dec::Part::Copy: {
                const u8* src = p.bytes.ptr;
                const usize len = p.bytes.len;
                if (len <= SPARE && inside(src, SPARE, buf, cap))
                    __builtin_memcpy(out + n, src, SPARE);
                else
                    for (usize i = 0; i < len; ++i) out[n + i] = static_cast<char>(src[i]);
                n += len;
                break;
            }
            case flt2dec::Part::Zero:
                if (p.zeros <= SPARE)
                    __builtin_memcpy(out + n, ZEROES, SPARE);
                else
                    __builtin_memset(out + n, '0', p.zeros);
                n += p.zeros;
                break;
            case flt2dec::Part::Num: {
                u16 v = p.num;
                const usize len = p.len();
                for (usize i = len; i > 0; --i) {
                    out[n + i - 1] = static_cast<char>('0' + v % 10);
                    v = static_cast<u16>(v / 10);
                }
                n += len;
                break;
            }
        }
    }
    return f.write_str(Str(out, n));
}

inline Result write_number(Formatter& f, const flt2dec::Formatted& x, const u8* buf, usize cap) {
    if (f.options.width == 0) return write_unpadded(f, x, buf, cap);
    return f.pad_formatted_parts(x);
}

// Whether v is finite and not zero, and its sign.
template <class F>
inline bool finite_nonzero(F v, bool& negative) {
    const flt2dec::decoder::DecodeResult d = flt2dec::decoder::decode(v);
    negative = d.negative;
    return d.full.kind == flt2dec::decoder::FullDecodedKind::Finite;
}

// An exponent's digits (below 1000); returns their count.
inline usize write_exponent(u8* out, u32 e) {
    if (e < 10) {
        out[0] = static_cast<u8>('0' + e);
        return 1;
    }
    if (e < 100) {
        strategy::digits::write2(out, e);
        return 2;
    }
    out[0] = static_cast<u8>('0' + e / 100);
    strategy::digits::write2(out + 1, e % 100);
    return 3;
}

// Runs of zeros and digits are stored BLOCK bytes at a time where they fit
// (constant-size copies, no call); the bytes past a run are written over by
// what follows it or left out of the text. Every buffer below has BLOCK
// bytes to spare past its longest text.
template <usize BLOCK>
inline void put_zeros(u8* at, usize n) {
    static constexpr char ZEROES[65] =
        "0000000000000000000000000000000000000000000000000000000000000000";
    static_assert(BLOCK <= 64);
    if (n <= BLOCK)
        __builtin_memcpy(at, ZEROES, BLOCK);
    else
        __builtin_memset(at, '0', n);
}

// The decimal form of the digits d1..dn at `dig` (BLOCK bytes readable past
// any of them) with value 0.d1..dn × 10^k and at least `frac_digits`
// fractional digits, from at[0] (what digits_to_dec_str describes as
// pieces); n is below BLOCK. Returns its length.
template <usize BLOCK>
inline usize lay_out_dec(u8* at, const u8* dig, usize len, i32 k, usize frac_digits) {
    usize end;
    usize frac;  // fractional digits written so far
    if (k <= 0) {
        // 0.000ddd000
        const usize zeros = static_cast<usize>(-k);
        at[0] = '0';
        at[1] = '.';
        put_zeros<BLOCK>(at + 2, zeros);
        __builtin_memcpy(at + 2 + zeros, dig, BLOCK);
        end = 2 + zeros + len;
        frac = zeros + len;
    } else if (static_cast<usize>(k) < len) {
        // ddd.ddd000
        const usize kk = static_cast<usize>(k);
        __builtin_memcpy(at, dig, BLOCK);
        at[kk] = '.';
        __builtin_memcpy(at + kk + 1, dig + kk, BLOCK);
        end = len + 1;
        frac = len - kk;
    } else {
        // ddd000 or ddd000.000
        const usize kk = static_cast<usize>(k);
        __builtin_memcpy(at, dig, BLOCK);
        put_zeros<BLOCK>(at + len, kk - len);
        if (frac_digits == 0) return kk;
        at[kk] = '.';
        end = kk + 1;
        frac = 0;
    }
    if (frac_digits > frac) {
        put_zeros<BLOCK>(at + end, frac_digits - frac);
        end += frac_digits - frac;
    }
    return end;
}

// The exponent form d1.d2..dn000e(k-1) of digits standing at at[1..n],
// with at least `frac_digits` digits after the point, laid out from at[0]
// (digits_to_exp_str's pieces); returns its length.
inline usize lay_out_exp(u8* at, usize len, i32 k, usize frac_digits, bool upper) {
    at[0] = at[1];
    usize n = 1;
    if (len > 1 || frac_digits > 0) {
        at[1] = '.';
        n = len + 1;
        if (frac_digits > len - 1) {
            __builtin_memset(at + n, '0', frac_digits - (len - 1));
            n += frac_digits - (len - 1);
        }
    }
    at[n++] = upper ? 'E' : 'e';
    i32 e = k - 1;
    if (e < 0) {
        at[n++] = '-';
        e = -e;
    }
    return n + write_exponent(at + n, static_cast<u32>(e));
}

// The sign of a finite value at out[0]; returns its length.
inline usize put_sign(u8* out, bool negative, Sign sign) {
    if (negative) {
        out[0] = '-';
        return 1;
    }
    if (sign == Sign::MinusPlus) {
        out[0] = '+';
        return 1;
    }
    return 0;
}

// The first `ndigits` significant digits of d (at most 20), rounded half
// to even, into buf (40 bytes) by integer arithmetic: what Grisu and Dragon
// give for a buffer of that length. Only for magnitudes below 2^64 with the
// rounding place from 10^-19 to 10^19; false for the rest.
inline bool exact_significant(const flt2dec::decoder::Decoded& d, Slice<u8> buf, usize ndigits,
                              strategy::grisu::Digits& out) {
    const i32 bits = static_cast<i32>(64 - __builtin_clzll(d.mant)) + d.exp;
    // The decimal exponent of 0.ddd × 10^k, or one below it.
    const i32 k0 = strategy::schubfach::flog10pow2(bits - 1) + 1;
    for (i32 attempt = 0; attempt < 2; ++attempt) {
        const i32 limit = k0 + attempt - static_cast<i32>(ndigits);
        strategy::grisu::Digits got;
        if (limit <= 0 && limit >= -strategy::fixed::MAX_PLACES) {
            const strategy::fixed::Fixed x =
                strategy::fixed::format_exact_fixed(d, buf, static_cast<i16>(limit));
            if (x.outcome != strategy::fixed::Outcome::Digits) return false;
            got = x.digits;
        } else if (limit > 0 && limit <= 19) {
            // The integer part rounded at 10^limit; a fraction only breaks ties.
            u64 n;
            bool fraction = false;
            if (d.exp >= 0) {
                if (d.exp >= 64 || (d.exp > 0 && (d.mant >> (64 - d.exp)) != 0)) return false;
                n = d.mant << d.exp;
            } else {
                const u32 s = static_cast<u32>(-d.exp);
                if (s >= 64) return false;
                n = d.mant >> s;
                fraction = (d.mant & ((u64{1} << s) - 1)) != 0;
            }
            const u64 p = core::num::imp::U64_POW10[limit];
            u64 q = n / p;
            const u64 r = n - q * p;
            if (r > p / 2 || (r == p / 2 && (fraction || (q & 1) != 0))) ++q;
            if (q == 0) return false;
            const u32 len = strategy::digits::count_digits(q);
            strategy::digits::write_digits(buf.ptr + len, q, len);
            got = strategy::grisu::Digits{len, static_cast<i16>(static_cast<i32>(len) + limit)};
        } else {
            return false;
        }
        if (got.len == ndigits) {
            out = got;
            return true;
        }
        // One digit more: the estimate was one short, or the rounding carried
        // into a new digit (then rounding one place up gives 10^k as well).
        if (got.len != ndigits + 1) return false;
    }
    return false;
}

// The shortest forms of a finite non-zero value without width, laid out
// straight into one buffer (what digits_to_dec_str and digits_to_exp_str
// describe as pieces) and written at once. The digits go where they end up,
// and the point is put in by moving the digits before it one place left.
template <bool EXP, class F>
Result write_shortest(Formatter& f, F v, bool negative, Sign sign, usize min_frac_digits,
                      bool upper) {
    // Sign, "0." and 323 zeros, 17 digits; or 309 digits and ".0"; and the
    // spare block.
    constexpr usize MAX = 1 + 2 + 330 + flt2dec::MAX_SIG_DIGITS + 32;
    u8 out[MAX];
    usize n = put_sign(out, negative, sign);
    if constexpr (EXP) {
        const auto d = strategy::schubfach::format_shortest(
            v, Slice<u8>{out + n + 1, flt2dec::MAX_SIG_DIGITS});
        n += lay_out_exp(out + n, d.len, d.k, 0, upper);
        return f.write_str(Str(out, n));
    } else {
        u8 dig[48];
        const auto d =
            strategy::schubfach::format_shortest(v, Slice<u8>{dig, flt2dec::MAX_SIG_DIGITS});
        n += lay_out_dec<32>(out + n, dig, d.len, d.k, min_frac_digits);
        return f.write_str(Str(out, n));
    }
}
}  // namespace

template <class F>
Result float_to_decimal_common_shortest(Formatter& f, F v, Sign sign, usize min_frac_digits) {
    bool negative;
    if (f.options.width == 0 && min_frac_digits <= 1 && finite_nonzero(v, negative))
        return write_shortest<false>(f, v, negative, sign, min_frac_digits, false);
    u8 buf[flt2dec::MAX_SIG_DIGITS + SPARE];
    flt2dec::Part parts[4];
    const flt2dec::Formatted formatted = flt2dec::to_shortest_str(
        v, sign, min_frac_digits, {buf, flt2dec::MAX_SIG_DIGITS}, {parts, 4});
    return write_number(f, formatted, buf, sizeof buf);
}

template <class F>
Result float_to_decimal_common_exact(Formatter& f, F v, Sign sign, usize frac_digits) {
    if (f.options.width == 0 && frac_digits <= strategy::fixed::MAX_PLACES) {
        // The integer method's answers laid out at once; what it declines
        // takes the general path below.
        const flt2dec::decoder::DecodeResult d = flt2dec::decoder::decode(v);
        if (d.full.kind == flt2dec::decoder::FullDecodedKind::Finite) {
            constexpr usize ROOM = 40;  // its digits, 20 + 19 at most
            u8 dig[2 * 48];
            u8 out[1 + 2 * ROOM + 48];
            usize n = put_sign(out, d.negative, sign);
            const usize maxlen = flt2dec::estimate_max_buf_len(d.full.finite.exp);
            const i16 limit = static_cast<i16>(-static_cast<i32>(frac_digits));
            const strategy::fixed::Fixed x = strategy::fixed::format_exact_fixed(
                d.full.finite, Slice<u8>{dig, maxlen < ROOM ? maxlen : ROOM}, limit);
            if (x.outcome == strategy::fixed::Outcome::Digits && x.digits.k > limit) {
                n += lay_out_dec<48>(out + n, dig, x.digits.len, x.digits.k, frac_digits);
                return f.write_str(Str(out, n));
            }
            if (x.outcome == strategy::fixed::Outcome::Zero) {
                out[n++] = '0';
                if (frac_digits > 0) {
                    out[n++] = '.';
                    __builtin_memset(out + n, '0', frac_digits);
                    n += frac_digits;
                }
                return f.write_str(Str(out, n));
            }
        }
    }
    u8 buf[EXACT_BUF + SPARE];
    flt2dec::Part parts[4];
    const flt2dec::Formatted formatted =
        flt2dec::to_exact_fixed_str(v, sign, frac_digits, {buf, EXACT_BUF}, {parts, 4});
    return write_number(f, formatted, buf, sizeof buf);
}

template <class F>
Result float_to_exponential_common_shortest(Formatter& f, F v, Sign sign, bool upper) {
    bool negative;
    if (f.options.width == 0 && finite_nonzero(v, negative))
        return write_shortest<true>(f, v, negative, sign, 0, upper);
    u8 buf[flt2dec::MAX_SIG_DIGITS + SPARE];
    flt2dec::Part parts[6];
    const flt2dec::Formatted formatted =
        flt2dec::to_shortest_exp_str(v, sign, upper, {buf, flt2dec::MAX_SIG_DIGITS}, {parts, 6});
    return write_number(f, formatted, buf, sizeof buf);
}

template <class F>
Result float_to_exponential_common_exact(Formatter& f, F v, Sign sign, usize frac_digits,
                                         bool upper) {
    if (f.options.width == 0 && frac_digits < 20) {
        const flt2dec::decoder::DecodeResult d = flt2dec::decoder::decode(v);
        if (d.full.kind == flt2dec::decoder::FullDecodedKind::Finite) {
            constexpr usize ROOM = 40;
            u8 out[1 + ROOM + 8];
            const usize n = put_sign(out, d.negative, sign);
            strategy::grisu::Digits g;
            if (exact_significant(d.full.finite, Slice<u8>{out + n + 1, ROOM}, frac_digits + 1, g))
                return f.write_str(
                    Str(out, n + lay_out_exp(out + n, g.len, g.k, frac_digits, upper)));
        }
    }
    u8 buf[EXACT_BUF + SPARE];
    flt2dec::Part parts[6];
    const flt2dec::Formatted formatted =
        flt2dec::to_exact_exp_str(v, sign, frac_digits + 1, upper, {buf, EXACT_BUF}, {parts, 6});
    return write_number(f, formatted, buf, sizeof buf);
}

}  // namespace float_

namespace {

using float_::Sign;

inline Sign sign_of(const Formatter& f) { return f.sign_plus() ? Sign::MinusPlus : Sign::Minus; }

// |v| as a float of the same width for the Debug thresholds; NaN compares
// false everywhere.
inline double magnitude(double v) { return v < 0 ? -v : v; }
inline float magnitude(float v) { return v < 0 ? -v : v; }
inline float magnitude(core::num::f16 v) {
    float x = core::num::f16_to_f32(v);
    return x < 0 ? -x : x;
}

template <class F>
Result display(F v, Formatter& f) {
    if (f.has_precision())
        return float_::float_to_decimal_common_exact(f, v, sign_of(f), f.precision());
    return float_::float_to_decimal_common_shortest(f, v, sign_of(f), 0);
}

template <class F>
Result lower_upper_exp(F v, Formatter& f, bool upper) {
    if (f.has_precision())
        return float_::float_to_exponential_common_exact(f, v, sign_of(f), f.precision(), upper);
    return float_::float_to_exponential_common_shortest(f, v, sign_of(f), upper);
}

// Exponent form for magnitudes below `lower` (not zero) or from `upper` on.
template <class F, class M>
Result debug(F v, Formatter& f, M lower, M upper) {
    if (f.has_precision())
        return float_::float_to_decimal_common_exact(f, v, sign_of(f), f.precision());
    const M m = magnitude(v);
    if ((m != 0 && m < lower) || m >= upper)
        return float_::float_to_exponential_common_shortest(f, v, sign_of(f), false);
    return float_::float_to_decimal_common_shortest(f, v, sign_of(f), 1);
}

}  // namespace

Result fmt_display(double v, Formatter& f) { return display(v, f); }
Result fmt_display(float v, Formatter& f) { return display(v, f); }
Result fmt_display(core::num::f16 v, Formatter& f) { return display(v, f); }
Result fmt_lower_exp(double v, Formatter& f) { return lower_upper_exp(v, f, false); }
Result fmt_lower_exp(float v, Formatter& f) { return lower_upper_exp(v, f, false); }
Result fmt_lower_exp(core::num::f16 v, Formatter& f) { return lower_upper_exp(v, f, false); }
Result fmt_upper_exp(double v, Formatter& f) { return lower_upper_exp(v, f, true); }
Result fmt_upper_exp(float v, Formatter& f) { return lower_upper_exp(v, f, true); }
Result fmt_upper_exp(core::num::f16 v, Formatter& f) { return lower_upper_exp(v, f, true); }

Result fmt_debug(double v, Formatter& f) { return debug(v, f, 1e-4, 1e16); }
Result fmt_debug(float v, Formatter& f) { return debug(v, f, 1e-4f, 1e16f); }
// The half value nearest 1e-4; 1e16 is beyond the half range, so only
// infinity reaches the upper threshold.
Result fmt_debug(core::num::f16 v, Formatter& f) {
    return debug(v, f, core::num::f16_to_f32(core::num::f16{0x068e}), __builtin_inff());
}

}  // namespace zelk::core::fmt
