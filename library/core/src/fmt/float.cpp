#include "core/src/fmt/float.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::fmt {

namespace float_ {

namespace flt2dec = core::num::imp::flt2dec;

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
}  // namespace

template <class F>
Result float_to_decimal_common_shortest(Formatter& f, F v, Sign sign, usize min_frac_digits) {
    u8 buf[flt2dec::MAX_SIG_DIGITS + SPARE];
    flt2dec::Part parts[4];
    const flt2dec::Formatted formatted = flt2dec::to_shortest_str(
        v, sign, min_frac_digits, {buf, flt2dec::MAX_SIG_DIGITS}, {parts, 4});
    return write_number(f, formatted, buf, sizeof buf);
}

template <class F>
Result float_to_decimal_common_exact(Formatter& f, F v, Sign sign, usize frac_digits) {
    u8 buf[EXACT_BUF + SPARE];
    flt2dec::Part parts[4];
    const flt2dec::Formatted formatted =
        flt2dec::to_exact_fixed_str(v, sign, frac_digits, {buf, EXACT_BUF}, {parts, 4});
    return write_number(f, formatted, buf, sizeof buf);
}

template <class F>
Result float_to_exponential_common_shortest(Formatter& f, F v, Sign sign, bool upper) {
    u8 buf[flt2dec::MAX_SIG_DIGITS + SPARE];
    flt2dec::Part parts[6];
    const flt2dec::Formatted formatted =
        flt2dec::to_shortest_exp_str(v, sign, upper, {buf, flt2dec::MAX_SIG_DIGITS}, {parts, 6});
    return write_number(f, formatted, buf, sizeof buf);
}

template <class F>
Result float_to_exponential_common_exact(Formatter& f, F v, Sign sign, usize frac_digits,
                                         bool upper) {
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
