/*
 * Turns a float into a sign and a short run of text pieces. The four entry points check their
 * slots, split the value with decode and pick the sign; NaN, the infinities and zero are answered
 * from fixed pieces, while a finite value goes to a digit generator. The generators write ASCII
 * digits and return their count with an exponent k, meaning 0.d1d2... × 10^k, which is the form
 * that digits_to_dec_str and digits_to_exp_str expect. Those two place the point, pad with zeros
 * and add the exponent but drop no digit, so rounding must be finished before them.
 */
#include "core/src/num/imp/flt2dec/mod.hpp"

#include "core/src/num/imp/flt2dec/strategy/fixed.hpp"
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"
#include "core/src/num/imp/flt2dec/strategy/schubfach.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::num::imp::flt2dec {

// Skips the trailing nines from the right and lets the digit before them take the carry: "1299"
// becomes "1300". For "99" the buffer holds "10", and the caller appends the returned zero if it
// has room.
Option<u8> round_up(Slice<u8> d) {
    usize i = d.len;
    while (i > 0 && d.ptr[i - 1] == '9') --i;
    if (i > 0) {
        // d[i-1] is not 9: increase it, zeros after it.
        ++d.ptr[i - 1];
        for (usize j = i; j < d.len; ++j) d.ptr[j] = '0';
        return None;
    }
    if (d.len > 0) {
        // All nines: 1 followed by zeros, and one more zero.
        d.ptr[0] = '1';
        for (usize j = 1; j < d.len; ++j) d.ptr[j] = '0';
        return Some<u8>('0');
    }
    // Nothing was kept, so the carry is the whole number. dragon::format_exact relies on this when
    // a value below the last requested place rounds up to one unit.
    return Some<u8>('1');
}

namespace {
void check_digits(Slice<const u8> buf) {
    if (buf.len == 0) panicking::panic("assertion failed: !buf.is_empty()");
    // A leading zero would break the exponent form, where buf[0] alone stands before the point.
    if (buf.ptr[0] <= '0') panicking::panic("assertion failed: buf[0] > b'0'");
}
}  // namespace

Slice<const Part> digits_to_dec_str(Slice<const u8> buf, i16 exp, usize frac_digits,
                                    Slice<Part> parts) {
    check_digits(buf);
    if (parts.len < 4) panicking::panic("assertion failed: parts.len() >= 4");
    const usize n = buf.len;
    Part* p = parts.ptr;
    if (exp <= 0) {
        // 0.000ddd000
        const usize minus_exp = static_cast<usize>(-static_cast<i32>(exp));
        p[0] = Part::copy(Str("0."));
        p[1] = Part::zero(minus_exp);
        p[2] = Part::copy(buf);
        // Two comparisons keep the unsigned subtraction from wrapping when n exceeds frac_digits.
        // "12" with exp = -1 and frac_digits = 5 gives "0.", one zero, "12" and two zeros:
        // 0.01200.
        if (frac_digits > n && frac_digits - n > minus_exp) {
            p[3] = Part::zero((frac_digits - n) - minus_exp);
            return Slice<const Part>{p, 4};
        }
        return Slice<const Part>{p, 3};
    }
    const usize e = static_cast<usize>(exp);
    // "1234" with exp = 2 and frac_digits = 4 gives "12", ".", "34" and two zeros. Both digit
    // pieces are nonempty because 0 < e < n.
    if (e < n) {
        // ddd.ddd000
        p[0] = Part::copy(Slice<const u8>{buf.ptr, e});
        p[1] = Part::copy(Str("."));
        p[2] = Part::copy(Slice<const u8>{buf.ptr + e, n - e});
        if (frac_digits > n - e) {
            p[3] = Part::zero(frac_digits - (n - e));
            return Slice<const Part>{p, 4};
        }
        return Slice<const Part>{p, 3};
    }
    // ddd000 or ddd000.000
    p[0] = Part::copy(buf);
    // Zero zeros when e equals n. "12" with exp = 4 and frac_digits = 1 gives 1200.0.
    p[1] = Part::zero(e - n);
    if (frac_digits > 0) {
        p[2] = Part::copy(Str("."));
        p[3] = Part::zero(frac_digits);
        return Slice<const Part>{p, 4};
    }
    return Slice<const Part>{p, 2};
}

Slice<const Part> digits_to_exp_str(Slice<const u8> buf, i16 exp, usize frac_digits, bool upper,
                                    Slice<Part> parts) {
    check_digits(buf);
    if (parts.len < 6) panicking::panic("assertion failed: parts.len() >= 6");
    const usize n = buf.len;
    Part* p = parts.ptr;
    usize i = 0;
    p[i++] = Part::copy(Slice<const u8>{buf.ptr, 1});
    if (n > 1 || frac_digits > 0) {
        p[i++] = Part::copy(Str("."));
        // Empty for a single digit that still needs padding, as in 5.00.
        p[i++] = Part::copy(Slice<const u8>{buf.ptr + 1, n - 1});
        if (frac_digits > n - 1) p[i++] = Part::zero(frac_digits - (n - 1));
    }
    // 0.d1d2... × 10^exp equals d1.d2... × 10^(exp - 1). The minus goes into the text piece
    // because the number piece is given an unsigned value: exp = -2 yields "e-" and 3.
    const i32 e = static_cast<i32>(exp) - 1;
    if (e < 0) {
        p[i++] = Part::copy(upper ? Str("E-") : Str("e-"));
        p[i++] = Part::number(static_cast<u16>(-e));
    } else {
        p[i++] = Part::copy(upper ? Str("E") : Str("e"));
        p[i++] = Part::number(static_cast<u16>(e));
    }
    return Slice<const Part>{p, i};
}

Str determine_sign(Sign sign, const decoder::FullDecoded& full, bool negative) {
    // NaN shows no sign even when its sign bit is set, whereas negative zero keeps its minus
    // below.
    if (full.kind == decoder::FullDecodedKind::Nan) return Str("");
    if (negative) return Str("-");
    return sign == Sign::MinusPlus ? Str("+") : Str("");
}

namespace {

using decoder::FullDecodedKind;

// NaN, the infinities and zero, the same in every layout but zero's.
inline Slice<const Part> special(FullDecodedKind kind, Slice<Part> parts) {
    parts.ptr[0] = Part::copy(kind == FullDecodedKind::Nan ? Str("NaN") : Str("inf"));
    return Slice<const Part>{parts.ptr, 1};
}

inline Slice<const Part> zero_dec(usize frac_digits, Slice<Part> parts) {
    if (frac_digits == 0) {
        parts.ptr[0] = Part::copy(Str("0"));
        return Slice<const Part>{parts.ptr, 1};
    }
    parts.ptr[0] = Part::copy(Str("0."));
    parts.ptr[1] = Part::zero(frac_digits);
    return Slice<const Part>{parts.ptr, 2};
}

// Cuts the slice to exactly len, since the generators take its length as the largest number of
// digits to write.
inline Slice<u8> digits_buf(Slice<u8> buf, usize len) {
    if (buf.len < len) panicking::panic("assertion failed: buf.len() >= maxlen");
    return Slice<u8>{buf.ptr, len};
}

}  // namespace

template <class F>
Formatted to_shortest_str(F v, Sign sign, usize frac_digits, Slice<u8> buf, Slice<Part> parts) {
    if (parts.len < 4) panicking::panic("assertion failed: parts.len() >= 4");
    // Checked before the value is looked at, so a short buffer panics for NaN and zero too.
    if (buf.len < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS");
    const decoder::DecodeResult d = decoder::decode(v);
    const Str s = determine_sign(sign, d.full, d.negative);
    switch (d.full.kind) {
        case FullDecodedKind::Nan:
        case FullDecodedKind::Infinite:
            return Formatted{s, special(d.full.kind, parts)};
        case FullDecodedKind::Zero:
            return Formatted{s, zero_dec(frac_digits, parts)};
        case FullDecodedKind::Finite:
            break;
    }
    // The generator takes v itself; the decoded form serves only for class and sign. frac_digits
    // can add zeros but not cut digits: 0.25 with frac_digits = 1 still prints 0.25.
    const strategy::grisu::Digits g = strategy::schubfach::format_shortest(v, buf);
    return Formatted{s,
                     digits_to_dec_str(Slice<const u8>{buf.ptr, g.len}, g.k, frac_digits, parts)};
}

template <class F>
Formatted to_shortest_exp_str(F v, Sign sign, bool upper, Slice<u8> buf, Slice<Part> parts) {
    if (parts.len < 6) panicking::panic("assertion failed: parts.len() >= 6");
    if (buf.len < MAX_SIG_DIGITS) panicking::panic("assertion failed: buf.len() >= MAX_SIG_DIGITS");
    const decoder::DecodeResult d = decoder::decode(v);
    const Str s = determine_sign(sign, d.full, d.negative);
    switch (d.full.kind) {
        case FullDecodedKind::Nan:
        case FullDecodedKind::Infinite:
            return Formatted{s, special(d.full.kind, parts)};
        case FullDecodedKind::Zero:
            parts.ptr[0] = Part::copy(upper ? Str("0E0") : Str("0e0"));
            return Formatted{s, Slice<const Part>{parts.ptr, 1}};
        case FullDecodedKind::Finite:
            break;
    }
    // With frac_digits = 0 a single digit gets no point, so 1.0 prints as 1e0.
    const strategy::grisu::Digits g = strategy::schubfach::format_shortest(v, buf);
    return Formatted{s, digits_to_exp_str(Slice<const u8>{buf.ptr, g.len}, g.k, 0, upper, parts)};
}

template <class F>
Formatted to_exact_exp_str(F v, Sign sign, usize ndigits, bool upper, Slice<u8> buf,
                           Slice<Part> parts) {
    if (parts.len < 6) panicking::panic("assertion failed: parts.len() >= 6");
    if (ndigits == 0) panicking::panic("assertion failed: ndigits > 0");
    const decoder::DecodeResult d = decoder::decode(v);
    const Str s = determine_sign(sign, d.full, d.negative);
    switch (d.full.kind) {
        case FullDecodedKind::Nan:
        case FullDecodedKind::Infinite:
            return Formatted{s, special(d.full.kind, parts)};
        case FullDecodedKind::Zero:
            // The 0 before the point counts as the first digit: ndigits = 3 gives 0.00e0.
            if (ndigits > 1) {
                parts.ptr[0] = Part::copy(Str("0."));
                parts.ptr[1] = Part::zero(ndigits - 1);
                parts.ptr[2] = Part::copy(upper ? Str("E0") : Str("e0"));
                return Formatted{s, Slice<const Part>{parts.ptr, 3}};
            }
            parts.ptr[0] = Part::copy(upper ? Str("0E0") : Str("0e0"));
            return Formatted{s, Slice<const Part>{parts.ptr, 1}};
        case FullDecodedKind::Finite:
            break;
    }
    // Digits beyond this bound are left to padding. 1.0 as a double decodes with exp = -54, so
    // maxlen is 21 + (648 >> 4) = 61; for ndigits = 100 at most 61 digits are generated and
    // digits_to_exp_str adds the missing zeros.
    const usize maxlen = estimate_max_buf_len(d.full.finite.exp);
    const usize trunc = ndigits < maxlen ? ndigits : maxlen;
    if (buf.len < trunc) panicking::panic("assertion failed: buf.len() >= sig_digits");
    const strategy::grisu::Digits g =
        strategy::grisu::format_exact(d.full.finite, Slice<u8>{buf.ptr, trunc}, -32768);
    return Formatted{
        s, digits_to_exp_str(Slice<const u8>{buf.ptr, g.len}, g.k, ndigits - 1, upper, parts)};
}

template <class F>
Formatted to_exact_fixed_str(F v, Sign sign, usize frac_digits, Slice<u8> buf, Slice<Part> parts) {
    if (parts.len < 4) panicking::panic("assertion failed: parts.len() >= 4");
    const decoder::DecodeResult d = decoder::decode(v);
    const Str s = determine_sign(sign, d.full, d.negative);
    switch (d.full.kind) {
        case FullDecodedKind::Nan:
        case FullDecodedKind::Infinite:
            return Formatted{s, special(d.full.kind, parts)};
        case FullDecodedKind::Zero:
            return Formatted{s, zero_dec(frac_digits, parts)};
        case FullDecodedKind::Finite:
            break;
    }
    // The buffer must hold the full bound even when few places are wanted. The smallest positive
    // double has exp = -1075 and needs 21 + (12900 >> 4) = 827 bytes.
    const usize maxlen = estimate_max_buf_len(d.full.finite.exp);
    const Slice<u8> digits = digits_buf(buf, maxlen);
    // Positions below 10^limit produce no digit.
    const i16 limit =
        frac_digits < 0x8000 ? static_cast<i16>(-static_cast<i32>(frac_digits)) : -32768;
    // The integer method answers zero itself; the general one only through
    // an exponent at or below the limit.
    const strategy::fixed::Fixed f =
        strategy::fixed::format_exact_fixed(d.full.finite, digits, limit);
    if (f.outcome == strategy::fixed::Outcome::Zero)
        return Formatted{s, zero_dec(frac_digits, parts)};
    // When the integer method declines, the general one starts over with the same slice and limit.
    const strategy::grisu::Digits g =
        f.outcome == strategy::fixed::Outcome::Digits
            ? f.digits
            : strategy::grisu::format_exact(d.full.finite, digits, limit);
    // Digits from the integer method have k above limit, so this concerns the general one. It must
    // precede the layout, where an empty digit string would panic.
    if (g.k <= limit) {
        // Too small for any requested place: zero, but with the sign.
        return Formatted{s, zero_dec(frac_digits, parts)};
    }
    return Formatted{s,
                     digits_to_dec_str(Slice<const u8>{buf.ptr, g.len}, g.k, frac_digits, parts)};
}

#define ZELK_FLT2DEC_INSTANTIATE(F)                                                       \
    template Formatted to_shortest_str<F>(F, Sign, usize, Slice<u8>, Slice<Part>);        \
    template Formatted to_shortest_exp_str<F>(F, Sign, bool, Slice<u8>, Slice<Part>);     \
    template Formatted to_exact_exp_str<F>(F, Sign, usize, bool, Slice<u8>, Slice<Part>); \
    template Formatted to_exact_fixed_str<F>(F, Sign, usize, Slice<u8>, Slice<Part>);
// The template bodies are not in the header, so a float type is usable elsewhere only if it is
// instantiated here and declared there.
ZELK_FLT2DEC_INSTANTIATE(double)
ZELK_FLT2DEC_INSTANTIATE(float)
ZELK_FLT2DEC_INSTANTIATE(f16)
#undef ZELK_FLT2DEC_INSTANTIATE

}  // namespace zelk::core::num::imp::flt2dec
