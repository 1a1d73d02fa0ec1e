// The slow path of the float parser: exact decimal arithmetic on up to 768
// digits, for the inputs that Eisel-Lemire cannot decide.
#pragma once

#include "core/src/num/imp/dec2flt/float.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::dec2flt::slow {

// The unsigned text, already known to be a valid number.
template <class F>
float_::BiasedFp parse_long_mantissa(const u8* s, usize len);

}  // namespace zelk::core::num::imp::dec2flt::slow
