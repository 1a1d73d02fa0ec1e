// Decimal text to the nearest 16-, 32- or 64-bit float, ties to even, for
// every input length: an exact fast path, then Eisel-Lemire, then the exact
// slow path when Eisel-Lemire cannot decide.
#pragma once

#include <bit>

#include "core/src/num/f16.hpp"
#include "core/src/num/float_parse.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::num::imp::dec2flt {

// The value's bits or the error, small enough to come back in two
// registers: the hot entry of the parsers, which the inline `FromStr`
// wrappers call.
struct RawResult {
    static constexpr u8 OK = 0xff;
    static constexpr u8 EMPTY = static_cast<u8>(FloatErrorKind::Empty);
    static constexpr u8 INVALID = static_cast<u8>(FloatErrorKind::Invalid);
    u64 bits;
    u8 status;  // OK or the error kind
};

// F is f16, float or double. Overflow gives infinity and underflow zero,
// with the input's sign; only malformed text is an error.
template <class F>
ZELK_EXPORT RawResult dec2flt_raw(const u8* s, usize len);
template <class F>
ZELK_EXPORT Result<F, ParseFloatError> dec2flt(Str s);

extern template RawResult dec2flt_raw<double>(const u8*, usize);
extern template RawResult dec2flt_raw<float>(const u8*, usize);
extern template RawResult dec2flt_raw<f16>(const u8*, usize);
extern template Result<double, ParseFloatError> dec2flt<double>(Str);
extern template Result<float, ParseFloatError> dec2flt<float>(Str);
extern template Result<f16, ParseFloatError> dec2flt<f16>(Str);

template <class F>
inline Result<F, ParseFloatError> from_raw(RawResult r) {
    if (r.status != RawResult::OK) [[unlikely]]
        return Err(ParseFloatError{static_cast<FloatErrorKind>(r.status)});
    if constexpr (sizeof(F) == 8) {
        return Ok(::std::bit_cast<F>(r.bits));
    } else if constexpr (sizeof(F) == 4) {
        return Ok(::std::bit_cast<F>(static_cast<u32>(r.bits)));
    } else {
        return Ok(F{static_cast<u16>(r.bits)});
    }
}

}  // namespace zelk::core::num::imp::dec2flt

namespace zelk::core::num {
// `FromStr` of the float types.
template <class F>
inline Result<F, ParseFloatError> float_from_str(Str s) {
    return imp::dec2flt::from_raw<F>(imp::dec2flt::dec2flt_raw<F>(s.bytes(), s.len));
}
}  // namespace zelk::core::num
