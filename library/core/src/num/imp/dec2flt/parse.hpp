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

using common::is_8digits;
using common::is_digit;
using common::parse_8digits;
using common::read_u64;

inline const u8* scan_digits(const u8* p, const u8* end, u64& mantissa) {
    while (end - p >= 8) {
        u64 v = read_u64(p);
        if (!is_8digits(v)) break;
        mantissa = mantissa * 100000000 + parse_8digits(v);
        p += 8;
    }
    while (p != end && is_digit(*p)) {
        mantissa = mantissa * 10 + (*p - '0');
        ++p;
    }
    return p;
}

}  // namespace detail

// The unsigned text (sign already taken off) as digits and a power of ten.
// False unless the whole text is a decimal number.
inline bool parse_number(const u8* s, usize len, Number& out) {
    using detail::is_digit;
    const u8* p = s;
    const u8* const end = s + len;
    u64 mantissa = 0;
    const u8* const int_start = p;
    p = detail::scan_digits(p, end, mantissa);
    const u8* const int_end = p;
    i64 n_digits = p - int_start;
    i64 exponent = 0;
    const u8* frac_start = p;
    const u8* frac_end = p;
    if (p != end && *p == '.') {
        ++p;
        frac_start = p;
        p = detail::scan_digits(p, end, mantissa);
        frac_end = p;
        exponent = -(frac_end - frac_start);
        n_digits += frac_end - frac_start;
    }
    if (n_digits == 0) return false;
    i64 exp_number = 0;
    if (p != end && (*p | 0x20) == 'e') {
        ++p;
        bool neg_exp = false;
        if (p != end && (*p == '-' || *p == '+')) {
            neg_exp = *p == '-';
            ++p;
        }
        if (p == end || !is_digit(*p)) return false;
        while (p != end && is_digit(*p)) {
            if (exp_number < common::EXPONENT_SATURATION) exp_number = exp_number * 10 + (*p - '0');
            ++p;
        }
        if (neg_exp) exp_number = -exp_number;
        exponent += exp_number;
    }
    if (p != end) return false;

    out.negative = false;
    out.many_digits = false;
    if (n_digits > 19) [[unlikely]] {
        // Leading zeros do not count toward the 19.
        const u8* q = int_start;
        while (q != end && (*q == '0' || *q == '.')) {
            if (*q == '0') --n_digits;
            ++q;
        }
        if (n_digits > 19) {
            constexpr u64 MIN_19DIGIT_INT = 1000000000000000000;
            out.many_digits = true;
            mantissa = 0;
            q = int_start;
            while (q != int_end && mantissa < MIN_19DIGIT_INT) {
                mantissa = mantissa * 10 + (*q - '0');
                ++q;
            }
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
            exponent += exp_number;
        }
    }
    out.exponent = exponent;
    out.mantissa = mantissa;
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
