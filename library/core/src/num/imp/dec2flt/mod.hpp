// Decimal text to the nearest 16-, 32- or 64-bit float, ties to even, for
// every input length: an exact fast path, then Eisel-Lemire, then the exact
// slow path when Eisel-Lemire cannot decide.
#pragma once

#include "core/src/num/f16.hpp"
#include "core/src/num/float_parse.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::num::imp::dec2flt {

// F is f16, float or double. Overflow gives infinity and underflow zero,
// with the input's sign; only malformed text is an error.
template <class F>
Result<F, ParseFloatError> dec2flt(Str s);

extern template ZELK_EXPORT Result<double, ParseFloatError> dec2flt<double>(Str);
extern template ZELK_EXPORT Result<float, ParseFloatError> dec2flt<float>(Str);
extern template ZELK_EXPORT Result<f16, ParseFloatError> dec2flt<f16>(Str);

}  // namespace zelk::core::num::imp::dec2flt

namespace zelk::core::num {
// `FromStr` of the float types.
template <class F>
inline Result<F, ParseFloatError> float_from_str(Str s) {
    return imp::dec2flt::dec2flt<F>(s);
}
}  // namespace zelk::core::num
