/*
 * Holds a decimal as 0.d1d2d3... × 10^point and scales it by powers of two in place, digit by
 * digit, as one would on paper. Parsing fills the digits and the point, the shifts rewrite both
 * and trim trailing zeros, and rounding reads off the integer part. Digits beyond the 768th
 * survive only as `dropped_nonzero`, which rounding uses to tell an exact tie from a value just
 * above it.
 */
#include "core/src/num/imp/dec2flt/decimal_seq.hpp"

#include "core/src/num/imp/dec2flt/common.hpp"
#include "core/src/num/imp/dec2flt/table.hpp"

namespace zelk::core::num::imp::dec2flt::decimal_seq {

namespace {

// The digits that multiplying by 2^shift adds in front: the digit count of
// 2^shift, or one less when the digits compare below those of 5^shift.
usize number_of_digits_decimal_left_shift(const DecimalSeq& d, usize shift) {
    using table::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE;
    using table::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE_POWERS_OF_5;
    shift &= 63;
    // Each entry packs the digit count in its top 5 bits and an offset into the digits of the
    // powers of 5 in the low 11; the next entry's offset ends the run.
    const u16 x_a = NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[shift];
    const u16 x_b = NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[shift + 1];
    const usize num_new_digits = x_a >> 11;
    const usize pow5_a = x_a & 0x7ff;
    const usize pow5_b = x_b & 0x7ff;
    const u8* pow5 = NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE_POWERS_OF_5 + pow5_a;
    for (usize i = 0; i < pow5_b - pow5_a; ++i) {
        // Running out of digits while still equal means the number is smaller: 12 against 125 for
        // shift 3, and 12 × 8 = 96 gains no digit while 125 × 8 = 1000 gains one.
        if (i >= d.digit_count) return num_new_digits - 1;
        if (d.digits[i] == pow5[i]) continue;
        return d.digits[i] < pow5[i] ? num_new_digits - 1 : num_new_digits;
    }
    return num_new_digits;
}

}  // namespace

u64 DecimalSeq::round() const {
    // A negative point means a value below 0.1, which rounds to 0. Point 0 must go on, since 0.5
    // to 0.99... may round up to 1.
    if (digit_count == 0 || point < 0) return 0;
    if (point >= static_cast<i32>(MAX_DIGITS_WITHOUT_OVERFLOW)) return ~u64{0};
    const usize dp = static_cast<usize>(point);
    u64 n = 0;
    for (usize i = 0; i < dp; ++i) {
        n *= 10;
        if (i < digit_count) n += digits[i];
    }
    bool round_up = false;
    if (dp < digit_count) {
        round_up = digits[dp] >= 5;
        // A lone final 5 is a tie only if nothing nonzero was dropped: 2.5 gives 2 and 3.5 gives
        // 4. The test for the last digit relies on trailing zeros having been trimmed.
        if (digits[dp] == 5 && dp + 1 == digit_count)
            round_up = dropped_nonzero || (dp != 0 && (digits[dp - 1] & 1) != 0);
    }
    return round_up ? n + 1 : n;
}

void DecimalSeq::left_shift(usize shift) {
    if (digit_count == 0) return;
    shift &= 63;
    const usize num_new_digits = number_of_digits_decimal_left_shift(*this, shift);
    // Works from the last digit to the first: the write position never falls below the read
    // position, so no unread digit is overwritten.
    usize read_index = digit_count;
    usize write_index = digit_count + num_new_digits;
    u64 n = 0;
    auto emit = [&](u64 value) {
        const u64 quotient = value / 10;
        const u64 remainder = value - 10 * quotient;
        if (write_index < MAX_DIGITS)
            digits[write_index] = static_cast<u8>(remainder);
        else if (remainder > 0)
            dropped_nonzero = true;
        return quotient;
    };
    while (read_index != 0) {
        --read_index;
        --write_index;
        n = emit(n + (static_cast<u64>(digits[read_index]) << shift));
    }
    // The remaining carry becomes the new leading digits. The digit count predicted above must be
    // exact for this to end at index 0: 5 shifted by 1 gives 10, so one new digit, and the point
    // moves from 0 to 1.
    while (n > 0) {
        --write_index;
        n = emit(n);
    }
    digit_count += num_new_digits;
    if (digit_count > MAX_DIGITS) digit_count = MAX_DIGITS;
    point += static_cast<i32>(num_new_digits);
    trim();
}

void DecimalSeq::right_shift(usize shift) {
    usize read_index = 0;
    usize write_index = 0;
    u64 n = 0;
    // Long division: gather digits until the quotient has its first nonzero digit, supplying zeros
    // once the stored ones run out. Here n stays below 10 × 2^shift, which fits 64 bits for shifts
    // up to 60.
    while ((n >> shift) == 0) {
        if (read_index < digit_count) {
            n = 10 * n + digits[read_index];
            ++read_index;
        } else if (n == 0) {
            return;
        } else {
            while ((n >> shift) == 0) {
                n *= 10;
                ++read_index;
            }
            break;
        }
    }
    // Each digit taken beyond the first moves the point left: 1 halved needs "10", so the point
    // goes from 1 to 0 and the digit 5 means 0.5.
    point -= static_cast<i32>(read_index) - 1;
    if (point < -DECIMAL_POINT_RANGE) {
        digit_count = 0;
        point = 0;
        dropped_nonzero = false;
        return;
    }
    const u64 mask = (u64{1} << shift) - 1;
    while (read_index < digit_count) {
        const u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask) + digits[read_index];
        ++read_index;
        digits[write_index] = new_digit;
        ++write_index;
    }
    // Ends after at most about `shift` rounds, because each multiplication by 10 adds a factor of
    // two to the remainder.
    while (n > 0) {
        const u8 new_digit = static_cast<u8>(n >> shift);
        n = 10 * (n & mask);
        if (write_index < MAX_DIGITS) {
            digits[write_index] = new_digit;
            ++write_index;
        } else if (new_digit > 0) {
            dropped_nonzero = true;
        }
    }
    digit_count = write_index;
    trim();
}

void parse_decimal_seq(const u8* s, usize len, DecimalSeq& d) {
    using common::is_8digits;
    using common::is_digit;
    using common::read_u64;
    const u8* p = s;
    const u8* const end = s + len;
    d = DecimalSeq{};
    while (p != end && *p == '0') ++p;
    while (p != end && is_digit(*p)) {
        // Counts digits past the 768th without storing them, so `digit_count` may exceed the array
        // until it is cut below.
        d.try_add_digit(static_cast<u8>(*p - '0'));
        ++p;
    }
    // 64-bit until the end: the counts of a huge input and a saturated
    // exponent do not fit 32 bits, their sum does after clamping.
    i64 point = 0;
    if (p != end && *p == '.') {
        ++p;
        const u8* const first = p;
        // Zeros right after the point are not stored, yet they count in `p - first`: 0.0012 gives
        // -4 + 2 digits = -2, that is 0.12 × 10^-2.
        if (d.digit_count == 0)
            while (p != end && *p == '0') ++p;
        while (end - p >= 8 && d.digit_count + 8 < DecimalSeq::MAX_DIGITS) {
            u64 v = read_u64(p);
            if (!is_8digits(v)) break;
            v -= 0x3030303030303030;
            // Back to native order, so that the copy puts the first digit at the lowest address.
            if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
            __builtin_memcpy(d.digits + d.digit_count, &v, 8);
            d.digit_count += 8;
            p += 8;
        }
        while (p != end && is_digit(*p)) {
            d.try_add_digit(static_cast<u8>(*p - '0'));
            ++p;
        }
        point = -(p - first);
    }
    if (d.digit_count != 0) {
        // Trailing zeros carry no value; the "." may sit among them.
        usize n_trailing_zeros = 0;
        // Must run while `p` still marks the end of the digits, before the exponent is read. It
        // stops at a nonzero digit at the latest, as leading zeros were never counted.
        for (const u8* q = p; q != s;) {
            --q;
            if (*q == '0')
                ++n_trailing_zeros;
            else if (*q != '.')
                break;
        }
        // Uses the count before trimming: 1200 keeps the digits 12 with point 4.
        point += static_cast<i64>(d.digit_count);
        d.digit_count -= n_trailing_zeros;
        // With trailing zeros gone the last counted digit is nonzero, so cutting here does lose a
        // nonzero digit.
        if (d.digit_count > DecimalSeq::MAX_DIGITS) {
            d.dropped_nonzero = true;
            d.digit_count = DecimalSeq::MAX_DIGITS;
        }
    }
    if (p != end && (*p | 0x20) == 'e') {
        ++p;
        bool neg_exp = false;
        if (p != end && (*p == '-' || *p == '+')) {
            neg_exp = *p == '-';
            ++p;
        }
        i64 exp_num = 0;
        while (p != end && is_digit(*p)) {
            if (exp_num < common::EXPONENT_SATURATION) exp_num = 10 * exp_num + (*p - '0');
            ++p;
        }
        point += neg_exp ? -exp_num : exp_num;
    }
    // Anything beyond these bounds is zero or infinity to the caller.
    constexpr i64 POINT_CLAMP = i64{1} << 30;
    if (point > POINT_CLAMP) point = POINT_CLAMP;
    if (point < -POINT_CLAMP) point = -POINT_CLAMP;
    d.point = static_cast<i32>(point);
    for (usize i = d.digit_count; i < DecimalSeq::MAX_DIGITS_WITHOUT_OVERFLOW; ++i) d.digits[i] = 0;
}

}  // namespace zelk::core::num::imp::dec2flt::decimal_seq
