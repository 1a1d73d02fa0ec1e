// Float to decimal: digit generation (Grisu with the Dragon fallback) and the
// layout of the digits into text pieces that the formatting engine pads.
#pragma once

#include "core/src/num/imp/flt2dec/decoder.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::flt2dec {

// The most significant digits that a shortest 64-bit output can need.
inline constexpr usize MAX_SIG_DIGITS = 17;

// Increments the digits as a decimal number. When every digit was 9 they
// become 1 followed by zeros and the extra digit "0" to append is returned
// (the exponent grows by one); an empty buffer gives the digit "1".
ZELK_EXPORT Option<u8> round_up(Slice<u8> d);

// A piece of output text.
struct Part {
    enum class Kind : u8 { Zero, Num, Copy };
    Kind kind;
    u16 num;                // Num: written in decimal
    usize count;            // Zero: this many "0"
    Slice<const u8> bytes;  // Copy

    static constexpr Part zero(usize n) { return Part{Kind::Zero, 0, n, {}}; }
    static constexpr Part number(u16 v) { return Part{Kind::Num, v, 0, {}}; }
    static Part copy(Str s) { return Part{Kind::Copy, 0, 0, {s.bytes(), s.len}}; }
    static constexpr Part copy(Slice<const u8> b) { return Part{Kind::Copy, 0, 0, b}; }

    ZELK_EXPORT usize len() const;
    // Writes into `out`; None (nothing written) when it is too short.
    ZELK_EXPORT Option<usize> write(Slice<u8> out) const;
};

// A sign and up to 6 pieces.
struct Formatted {
    Str sign;
    Slice<const Part> parts;

    // Saturates at the largest machine word.
    ZELK_EXPORT usize len() const;
    ZELK_EXPORT Option<usize> write(Slice<u8> out) const;
};

// Digits d1 d2 ... with value 0.d1d2... × 10^exp laid out in decimal form
// with at least `frac_digits` fractional digits. Needs 4 piece slots.
ZELK_EXPORT Slice<const Part> digits_to_dec_str(Slice<const u8> buf, i16 exp, usize frac_digits,
                                                Slice<Part> parts);
// The same in exponent form: d1.d2...e(exp-1), with at least `frac_digits`
// digits after the point. Needs 6 piece slots.
ZELK_EXPORT Slice<const Part> digits_to_exp_str(Slice<const u8> buf, i16 exp, usize frac_digits,
                                                bool upper, Slice<Part> parts);

enum class Sign : u8 { Minus, MinusPlus };

ZELK_EXPORT Str determine_sign(Sign sign, const decoder::FullDecoded& full, bool negative);

// The four layouts of the float formatting traits. `buf` holds the digits
// (at least MAX_SIG_DIGITS bytes for the shortest forms, up to 1024 for the
// exact ones), `parts` at least 4 (decimal) or 6 (exponent) slots.
template <class F>
Formatted to_shortest_str(F v, Sign sign, usize frac_digits, Slice<u8> buf, Slice<Part> parts);
template <class F>
Formatted to_shortest_exp_str(F v, Sign sign, bool upper, Slice<u8> buf, Slice<Part> parts);
// `ndigits` significant digits (at least 1).
template <class F>
Formatted to_exact_exp_str(F v, Sign sign, usize ndigits, bool upper, Slice<u8> buf,
                           Slice<Part> parts);
template <class F>
Formatted to_exact_fixed_str(F v, Sign sign, usize frac_digits, Slice<u8> buf, Slice<Part> parts);

// An upper bound of the digits that an exact form can produce, from the
// binary exponent.
constexpr usize estimate_max_buf_len(i16 exp) {
    return 21 + static_cast<usize>((static_cast<i32>(exp < 0 ? -12 : 5) * exp) >> 4);
}

#define ZELK_FLT2DEC_DECLARE(F)                                                                \
    extern template ZELK_EXPORT Formatted to_shortest_str<F>(F, Sign, usize, Slice<u8>,        \
                                                             Slice<Part>);                     \
    extern template ZELK_EXPORT Formatted to_shortest_exp_str<F>(F, Sign, bool, Slice<u8>,     \
                                                                 Slice<Part>);                 \
    extern template ZELK_EXPORT Formatted to_exact_exp_str<F>(F, Sign, usize, bool, Slice<u8>, \
                                                              Slice<Part>);                    \
    extern template ZELK_EXPORT Formatted to_exact_fixed_str<F>(F, Sign, usize, Slice<u8>,     \
                                                                Slice<Part>);
ZELK_FLT2DEC_DECLARE(double)
ZELK_FLT2DEC_DECLARE(float)
ZELK_FLT2DEC_DECLARE(f16)
#undef ZELK_FLT2DEC_DECLARE

}  // namespace zelk::core::num::imp::flt2dec
