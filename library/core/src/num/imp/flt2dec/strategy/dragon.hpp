// Dragon (Steele and White's method with the fix-up step): exact digit
// generation on big integers; always succeeds.
#pragma once

#include "core/src/num/imp/bignum.hpp"
#include "core/src/num/imp/flt2dec/decoder.hpp"
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::dragon {

using grisu::Digits;

ZELK_EXPORT extern const u32 POW5TO16[2];
ZELK_EXPORT extern const u32 POW5TO32[3];
ZELK_EXPORT extern const u32 POW5TO64[5];
ZELK_EXPORT extern const u32 POW5TO128[10];
ZELK_EXPORT extern const u32 POW5TO256[19];

// x × 10^n for n < 512.
ZELK_EXPORT bignum::Big32x40& mul_pow10(bignum::Big32x40& x, usize n);

ZELK_EXPORT Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf);
ZELK_EXPORT Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit);

}  // namespace zelk::core::num::imp::flt2dec::strategy::dragon
