// Display, Debug, LowerExp and UpperExp of the three float widths: the digits
// come from flt2dec, the padding from `Formatter::pad_formatted_parts`.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/num/f16.hpp"
#include "core/src/num/imp/flt2dec/mod.hpp"

namespace zelk::core::fmt {

namespace float_ {

using core::num::imp::flt2dec::Sign;

// The four drivers, one instantiation per width.
template <class F>
Result float_to_decimal_common_shortest(Formatter& f, F v, Sign sign, usize min_frac_digits);
template <class F>
Result float_to_decimal_common_exact(Formatter& f, F v, Sign sign, usize frac_digits);
template <class F>
Result float_to_exponential_common_shortest(Formatter& f, F v, Sign sign, bool upper);
template <class F>
Result float_to_exponential_common_exact(Formatter& f, F v, Sign sign, usize frac_digits,
                                         bool upper);

}  // namespace float_

#define ZELK_FMT_FLOAT_DECLS(T)                          \
    ZELK_EXPORT Result fmt_display(T v, Formatter& f);   \
    ZELK_EXPORT Result fmt_debug(T v, Formatter& f);     \
    ZELK_EXPORT Result fmt_lower_exp(T v, Formatter& f); \
    ZELK_EXPORT Result fmt_upper_exp(T v, Formatter& f);
ZELK_FMT_FLOAT_DECLS(double)
ZELK_FMT_FLOAT_DECLS(float)
ZELK_FMT_FLOAT_DECLS(core::num::f16)
#undef ZELK_FMT_FLOAT_DECLS

}  // namespace zelk::core::fmt
