#include "core/src/num/imp/dec2flt/mod.hpp"

#include "core/src/num/imp/dec2flt/float.hpp"
#include "core/src/num/imp/dec2flt/lemire.hpp"
#include "core/src/num/imp/dec2flt/parse.hpp"
#include "core/src/num/imp/dec2flt/slow.hpp"

namespace zelk::core::num::imp::dec2flt {

namespace {

using float_::BiasedFp;
using float_::RawFloat;

// Exact operands and one rounding: correct whenever it applies.
template <class F>
inline bool try_fast_path(const parse::Number& num, F& out) {
    using R = RawFloat<F>;
    using Calc = typename R::Calc;
    if (num.many_digits || num.mantissa > R::MAX_MANTISSA_FAST_PATH ||
        num.exponent < R::MIN_EXPONENT_FAST_PATH ||
        num.exponent > R::MAX_EXPONENT_DISGUISED_FAST_PATH)
        return false;
    if (num.exponent <= R::MAX_EXPONENT_FAST_PATH) {
        Calc v = static_cast<Calc>(num.mantissa);
        if (num.exponent < 0)
            v = v / R::POW10[-num.exponent];
        else
            v = v * R::POW10[num.exponent];
        out = R::from_calc(v);
        return true;
    }
    // A disguised fast path: move the excess powers of ten into the digits.
    constexpr u64 INT_POW10[] = {1,
                                 10,
                                 100,
                                 1000,
                                 10000,
                                 100000,
                                 1000000,
                                 10000000,
                                 100000000,
                                 1000000000,
                                 10000000000,
                                 100000000000,
                                 1000000000000,
                                 10000000000000,
                                 100000000000000,
                                 1000000000000000};
    const i64 shift = num.exponent - R::MAX_EXPONENT_FAST_PATH;
    u64 mantissa;
    if (__builtin_mul_overflow(num.mantissa, INT_POW10[shift], &mantissa) ||
        mantissa > R::MAX_MANTISSA_FAST_PATH)
        return false;
    out = R::from_calc(static_cast<Calc>(mantissa) * R::POW10[R::MAX_EXPONENT_FAST_PATH]);
    return true;
}

template <class F>
inline F negate(F v) {
    using R = RawFloat<F>;
    return R::from_bits(static_cast<typename R::Bits>(R::to_bits(v) ^ R::SIGN_BIT));
}

}  // namespace

template <class F>
Result<F, ParseFloatError> dec2flt(Str str) {
    using R = RawFloat<F>;
    using Bits = typename R::Bits;
    const u8* s = str.bytes();
    usize len = str.len;
    if (len == 0) return Err(ParseFloatError{FloatErrorKind::Empty});
    const bool negative = s[0] == '-';
    if (negative || s[0] == '+') {
        ++s;
        --len;
        if (len == 0) return Err(ParseFloatError{FloatErrorKind::Invalid});
    }
    parse::Number num;
    F value;
    if (!parse::parse_number(s, len, num)) [[unlikely]] {
        int special = parse::parse_inf_nan(s, len);
        if (special == 0) return Err(ParseFloatError{FloatErrorKind::Invalid});
        value = R::from_bits(
            special == 1 ? static_cast<Bits>(Bits{R::INFINITE_POWER} << R::SIG_BITS) : R::NAN_BITS);
        return Ok(negative ? negate(value) : value);
    }
    if (!try_fast_path<F>(num, value)) {
        BiasedFp fp = lemire::compute_float<F>(num.exponent, num.mantissa);
        // With more digits than were read, the value lies between the two
        // truncations; agreeing results prove the rounding.
        if (num.many_digits && fp.e >= 0 &&
            fp != lemire::compute_float<F>(num.exponent, num.mantissa + 1))
            fp.e = -1;
        if (fp.e < 0) [[unlikely]]
            fp = slow::parse_long_mantissa<F>(s, len);
        // OR, not add: a subnormal rounded up to 2^b with e = 1 stays the
        // smallest normal value.
        value = R::from_bits(static_cast<Bits>(fp.f | (static_cast<u64>(fp.e) << R::SIG_BITS)));
    }
    return Ok(negative ? negate(value) : value);
}

template ZELK_EXPORT Result<double, ParseFloatError> dec2flt<double>(Str);
template ZELK_EXPORT Result<float, ParseFloatError> dec2flt<float>(Str);
template ZELK_EXPORT Result<f16, ParseFloatError> dec2flt<f16>(Str);

}  // namespace zelk::core::num::imp::dec2flt
