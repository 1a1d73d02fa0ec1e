// Float to decimal: digit generation (Schubfach for the shortest digits, the
// integer method for fixed places, Grisu with the Dragon fallback for the
// rest) and the layout of the digits into text pieces that the formatting engine pads.
#pragma once

#include "core/src/num/fmt.hpp"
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

using num::fmt::Formatted;
using num::fmt::Part;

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
ZELK_EXPORT Formatted to_shortest_str(F v, Sign sign, usize frac_digits, Slice<u8> buf,
                                      Slice<Part> parts);
template <class F>
ZELK_EXPORT Formatted to_shortest_exp_str(F v, Sign sign, bool upper, Slice<u8> buf,
                                          Slice<Part> parts);
// `ndigits` significant digits (at least 1).
template <class F>
ZELK_EXPORT Formatted to_exact_exp_str(F v, Sign sign, usize ndigits, bool upper, Slice<u8> buf,
                                       Slice<Part> parts);
template <class F>
ZELK_EXPORT Formatted to_exact_fixed_str(F v, Sign sign, usize frac_digits, Slice<u8> buf,
                                         Slice<Part> parts);

// An upper bound of the digits that an exact form can produce, from the
// binary exponent.
constexpr usize estimate_max_buf_len(i16 exp) {
    return 21 + static_cast<usize>((static_cast<i32>(exp < 0 ? -12 : 5) * exp) >> 4);
}

#define ZELK_FLT2DEC_DECLARE(F)                                                                  \
    extern template Formatted to_shortest_str<F>(F, Sign, usize, Slice<u8>, Slice<Part>);        \
    extern template Formatted to_shortest_exp_str<F>(F, Sign, bool, Slice<u8>, Slice<Part>);     \
    extern template Formatted to_exact_exp_str<F>(F, Sign, usize, bool, Slice<u8>, Slice<Part>); \
    extern template Formatted to_exact_fixed_str<F>(F, Sign, usize, Slice<u8>, Slice<Part>);
ZELK_FLT2DEC_DECLARE(double)
ZELK_FLT2DEC_DECLARE(float)
ZELK_FLT2DEC_DECLARE(f16)
#undef ZELK_FLT2DEC_DECLARE

}  // namespace zelk::core::num::imp::flt2dec
