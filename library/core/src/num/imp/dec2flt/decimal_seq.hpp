// A decimal number of up to 768 digits that can be multiplied and divided by
// powers of two: the slow path of the float parser.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::dec2flt::decimal_seq {

struct DecimalSeq {
    static constexpr usize MAX_DIGITS = 768;
    static constexpr usize MAX_DIGITS_WITHOUT_OVERFLOW = 19;
    static constexpr i32 DECIMAL_POINT_RANGE = 2047;

    usize digit_count = 0;
    // The position of the decimal point relative to the first digit.
    i32 point = 0;
    bool dropped_nonzero = false;
    u8 digits[MAX_DIGITS] = {};

    void try_add_digit(u8 d) {
        if (digit_count < MAX_DIGITS) digits[digit_count] = d;
        ++digit_count;
    }
    void trim() {
        while (digit_count != 0 && digits[digit_count - 1] == 0) --digit_count;
    }
    // The integer part, rounded to nearest, ties to even; all ones when it
    // does not fit.
    ZELK_EXPORT u64 round() const;
    // Multiplies by 2^shift (shift < 64).
    ZELK_EXPORT void left_shift(usize shift);
    // Divides by 2^shift (shift ≤ 60).
    ZELK_EXPORT void right_shift(usize shift);
};

// The unsigned text, already known to be a valid number.
ZELK_EXPORT void parse_decimal_seq(const u8* s, usize len, DecimalSeq& d);

}  // namespace zelk::core::num::imp::dec2flt::decimal_seq
