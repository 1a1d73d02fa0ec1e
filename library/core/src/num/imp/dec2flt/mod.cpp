#include "core/src/num/imp/dec2flt/mod.hpp"

#include "core/src/num/imp/dec2flt/float.hpp"
#include "core/src/num/imp/dec2flt/lemire.hpp"
#include "core/src/num/imp/dec2flt/parse.hpp"
#include "core/src/num/imp/dec2flt/slow.hpp"
#include "core/src/num/imp/pow10.hpp"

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
    const i64 shift = num.exponent - R::MAX_EXPONENT_FAST_PATH;
    u64 mantissa;
    if (__builtin_mul_overflow(num.mantissa, U64_POW10[shift], &mantissa) ||
        mantissa > R::MAX_MANTISSA_FAST_PATH)
        return false;
    out = R::from_calc(static_cast<Calc>(mantissa) * R::POW10[R::MAX_EXPONENT_FAST_PATH]);
    return true;
}

// "inf", "infinity" or "nan", or an error.
template <class F>
[[gnu::noinline]] RawResult special_or_invalid(const u8* s, usize len, u64 sign) {
    using R = RawFloat<F>;
    const int special = parse::parse_inf_nan(s, len);
    if (special == 0) return RawResult{0, RawResult::INVALID};
    const u64 bits = special == 1 ? u64{R::INFINITE_POWER} << R::SIG_BITS : u64{R::NAN_BITS};
    return RawResult{bits | sign, RawResult::OK};
}

}  // namespace

template <class F>
RawResult dec2flt_raw(const u8* s, usize len) {
    using R = RawFloat<F>;
    if (len == 0) return RawResult{0, RawResult::EMPTY};
    // A branch, not arithmetic, for the sign: a predicted branch lets the
    // loads of the digits start before the first byte is known.
    u64 sign = 0;
    if (s[0] == '-' || s[0] == '+') {
        sign = s[0] == '-' ? u64{R::SIGN_BIT} : 0;
        ++s;
        --len;
        if (len == 0) return RawResult{0, RawResult::INVALID};
    }
    parse::Number num;
    if (!parse::parse_number(s, len, num)) [[unlikely]]
        return special_or_invalid<F>(s, len, sign);
    F value;
    if (try_fast_path<F>(num, value)) return RawResult{R::to_bits(value) | sign, RawResult::OK};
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
    return RawResult{(fp.f | (static_cast<u64>(fp.e) << R::SIG_BITS)) | sign, RawResult::OK};
}

template <class F>
Result<F, ParseFloatError> dec2flt(Str s) {
    return from_raw<F>(dec2flt_raw<F>(s.bytes(), s.len));
}

template RawResult dec2flt_raw<double>(const u8*, usize);
template RawResult dec2flt_raw<float>(const u8*, usize);
template RawResult dec2flt_raw<f16>(const u8*, usize);
template Result<double, ParseFloatError> dec2flt<double>(Str);
template Result<float, ParseFloatError> dec2flt<float>(Str);
template Result<f16, ParseFloatError> dec2flt<f16>(Str);

}  // namespace zelk::core::num::imp::dec2flt
