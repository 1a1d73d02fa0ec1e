// Exact digits at a fixed decimal place in integer arithmetic: the value
// times 10^p is formed exactly in 128 bits and rounded once, half to even.
// Covers the values and places that programs print most (magnitudes below
// 2^64, up to 19 fractional places); the rest goes to Grisu and Dragon.
#pragma once

#include "core/src/num/imp/flt2dec/decoder.hpp"
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::fixed {

using grisu::Digits;

// The most fractional places handled: 10^19 still fits in 64 bits.
inline constexpr i16 MAX_PLACES = 19;

enum class Outcome : u8 {
    // `digits` holds what `dragon::format_exact` gives for the same buffer.
    Digits,
    // The value rounds to zero at 10^limit.
    Zero,
    // Outside the reach of this method.
    Declined,
};

struct Fixed {
    Outcome outcome;
    Digits digits;
};

// The digits of d rounded at 10^limit (limit from -MAX_PLACES to 0), at most
// buf.len of them, with the exponent k of 0.d1d2... × 10^k.
ZELK_EXPORT Fixed format_exact_fixed(const decoder::Decoded& d, Slice<u8> buf, i16 limit);

}  // namespace zelk::core::num::imp::flt2dec::strategy::fixed
