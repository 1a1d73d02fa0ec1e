// Splitting decimal text into significant digits and a power of ten.
#pragma once

#include "core/src/num/imp/dec2flt/common.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::dec2flt::parse {

struct Number {
    i64 exponent;
    u64 mantissa;
    bool negative;
    // More than 19 significant digits: `mantissa` holds the first 19.
    bool many_digits;
};

namespace detail {

using common::Digits8;
using common::is_8digits;
using common::is_digit;
using common::leading_digits;
using common::parse_8digits;
using common::read_u64;

inline constexpr u64 POW10_UP_TO_8[9] = {1,      10,      100,      1000,     10000,
                                         100000, 1000000, 10000000, 100000000};

// Digits one at a time, for the bytes after the last group of 8.
inline const u8* scan_digits_bytewise(const u8* p, const u8* end, u64& mantissa) {
    while (p != end && is_digit(*p)) {
        mantissa = mantissa * 10 + (*p - '0');
        ++p;
    }
    return p;
}

// The integer digits: the end is found by predicted branches, so that the
// loads after it need not wait for the digits' values.
inline const u8* scan_int_digits(const u8* p, const u8* end, u64& mantissa) {
    while (end - p >= 8) {
        u64 v = read_u64(p);
        if (!is_8digits(v)) break;
        mantissa = mantissa * 100000000 + parse_8digits(v);
        p += 8;
    }
    return scan_digits_bytewise(p, end, mantissa);
}

// The fraction digits: what follows them is not read as soon, so their
// last partial group is taken from the 8 bytes in hand without a loop.
inline const u8* scan_frac_digits(const u8* p, const u8* end, u64& mantissa) {
    while (end - p >= 8) {
        u64 v = read_u64(p);
        if (!is_8digits(v)) {
            // The digits before the first non-digit, from the bytes in hand.
            const Digits8 d = leading_digits(v);
            mantissa = mantissa * POW10_UP_TO_8[d.count] + d.value;
            return p + d.count;
        }
        mantissa = mantissa * 100000000 + parse_8digits(v);
        p += 8;
    }
    return scan_digits_bytewise(p, end, mantissa);
}

inline i64 accumulate_exponent(const u8*& p, const u8* end) {
    i64 e = 0;
    while (p != end && is_digit(*p)) {
        if (e < common::EXPONENT_SATURATION) e = e * 10 + (*p - '0');
        ++p;
    }
    return e;
}

// The digits and the power of ten of a text that has more than 19 digits
// with leading zeros counted: the first 19 significant ones and the power
// that goes with them, or unchanged when leading zeros make up the excess.
[[gnu::noinline]] inline void reread_many_digits(const u8* int_start, const u8* int_end,
                                                 const u8* frac_start, const u8* frac_end,
                                                 const u8* end, i64 n_digits, i64 exp_number,
                                                 Number& out) {
    const u8* q = int_start;
    while (q != end && (*q == '0' || *q == '.')) {
        if (*q == '0') --n_digits;
        ++q;
    }
    if (n_digits <= 19) return;
    constexpr u64 MIN_19DIGIT_INT = 1000000000000000000;
    out.many_digits = true;
    u64 mantissa = 0;
    q = int_start;
    while (q != int_end && mantissa < MIN_19DIGIT_INT) {
        mantissa = mantissa * 10 + (*q - '0');
        ++q;
    }
    i64 exponent;
    if (mantissa >= MIN_19DIGIT_INT) {
        exponent = int_end - q;
    } else {
        q = frac_start;
        while (q != frac_end && mantissa < MIN_19DIGIT_INT) {
            mantissa = mantissa * 10 + (*q - '0');
            ++q;
        }
        exponent = -(q - frac_start);
    }
    out.exponent = exponent + exp_number;
    out.mantissa = mantissa;
}

}  // namespace detail

// The unsigned text (sign already taken off) as digits and a power of ten.
// False unless the whole text is a decimal number.
[[gnu::always_inline]] inline bool parse_number(const u8* s, usize len, Number& out) {
    const u8* p = s;
    const u8* const end = s + len;
    u64 mantissa = 0;
    // One digit and a point, as in the exponent form, without the scan.
    if (len >= 2 && detail::is_digit(p[0]) && p[1] == '.')
        mantissa = p++[0] - '0';
    else
        p = detail::scan_int_digits(p, end, mantissa);
    const u8* const int_end = p;
    i64 n_digits = p - s;
    i64 exponent = 0;
    const u8* frac_start = p;
    if (p != end && *p == '.') {
        ++p;
        frac_start = p;
        p = detail::scan_frac_digits(p, end, mantissa);
        exponent = -(p - frac_start);
        n_digits -= exponent;
    }
    const u8* const frac_end = p;
    if (n_digits == 0) return false;
    i64 exp_number = 0;
    if (p != end && (*p | 0x20) == 'e') {
        ++p;
        bool neg_exp = false;
        if (p != end && (*p == '-' || *p == '+')) {
            neg_exp = *p == '-';
            ++p;
        }
        if (p == end || !detail::is_digit(*p)) return false;
        exp_number = detail::accumulate_exponent(p, end);
        if (neg_exp) exp_number = -exp_number;
        exponent += exp_number;
    }
    if (p != end) return false;

    out.negative = false;
    out.many_digits = false;
    out.exponent = exponent;
    out.mantissa = mantissa;
    if (n_digits > 19) [[unlikely]]
        detail::reread_many_digits(s, int_end, frac_start, frac_end, end, n_digits, exp_number,
                                   out);
    return true;
}

// "inf", "infinity" or "nan" in any case, as the whole text: 1 infinity,
// 2 NaN, 0 neither.
inline int parse_inf_nan(const u8* s, usize len) {
    auto lower_is = [s](const char* word, usize n) {
        for (usize i = 0; i < n; ++i)
            if ((s[i] | 0x20) != static_cast<u8>(word[i])) return false;
        return true;
    };
    if (len == 3 && lower_is("nan", 3)) return 2;
    if (len == 3 && lower_is("inf", 3)) return 1;
    if (len == 8 && lower_is("infinity", 8)) return 1;
    return 0;
}

}  // namespace zelk::core::num::imp::dec2flt::parse
