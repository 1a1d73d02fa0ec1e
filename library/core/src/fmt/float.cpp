#include "core/src/fmt/float.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::fmt {

namespace float_ {

namespace flt2dec = core::num::imp::flt2dec;

namespace {
// The exact forms' digit buffer: enough for every width.
constexpr usize EXACT_BUF = 1024;
}  // namespace

template <class F>
Result float_to_decimal_common_shortest(Formatter& f, F v, Sign sign, usize min_frac_digits) {
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    flt2dec::Part parts[4];
    const flt2dec::Formatted formatted =
        flt2dec::to_shortest_str(v, sign, min_frac_digits, {buf, sizeof buf}, {parts, 4});
    return f.pad_formatted_parts(formatted);
}

template <class F>
Result float_to_decimal_common_exact(Formatter& f, F v, Sign sign, usize frac_digits) {
    u8 buf[EXACT_BUF];
    flt2dec::Part parts[4];
    const flt2dec::Formatted formatted =
        flt2dec::to_exact_fixed_str(v, sign, frac_digits, {buf, sizeof buf}, {parts, 4});
    return f.pad_formatted_parts(formatted);
}

template <class F>
Result float_to_exponential_common_shortest(Formatter& f, F v, Sign sign, bool upper) {
    u8 buf[flt2dec::MAX_SIG_DIGITS];
    flt2dec::Part parts[6];
    const flt2dec::Formatted formatted =
        flt2dec::to_shortest_exp_str(v, sign, upper, {buf, sizeof buf}, {parts, 6});
    return f.pad_formatted_parts(formatted);
}

template <class F>
Result float_to_exponential_common_exact(Formatter& f, F v, Sign sign, usize frac_digits,
                                         bool upper) {
    u8 buf[EXACT_BUF];
    flt2dec::Part parts[6];
    const flt2dec::Formatted formatted =
        flt2dec::to_exact_exp_str(v, sign, frac_digits + 1, upper, {buf, sizeof buf}, {parts, 6});
    return f.pad_formatted_parts(formatted);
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
