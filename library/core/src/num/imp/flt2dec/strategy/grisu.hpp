// Grisu (Loitsch's Grisu3 with alpha = -60, gamma = -32): digit generation in
// 64-bit arithmetic that declines when it cannot prove its answer; the plain
// forms fall back to Dragon then.
#pragma once

#include "core/src/num/imp/flt2dec/decoder.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::grisu {

struct CachedPow {
    u64 f;
    i16 e;
    i16 k;
};

// 10^k for k = -308, -300, ..., 332 normalised to 64 bits.
ZELK_EXPORT extern const CachedPow CACHED_POW10[81];
inline constexpr i16 CACHED_POW10_FIRST_E = -1087;
inline constexpr i16 CACHED_POW10_LAST_E = 1039;

inline constexpr i16 ALPHA = -60;
inline constexpr i16 GAMMA = -32;

// The digits and the exponent k: the value is 0.d1d2... × 10^k.
struct Digits {
    usize len;
    i16 k;
};

ZELK_EXPORT Option<Digits> format_shortest_opt(const decoder::Decoded& d, Slice<u8> buf);
ZELK_EXPORT Option<Digits> format_exact_opt(const decoder::Decoded& d, Slice<u8> buf, i16 limit);
ZELK_EXPORT Digits format_shortest(const decoder::Decoded& d, Slice<u8> buf);
ZELK_EXPORT Digits format_exact(const decoder::Decoded& d, Slice<u8> buf, i16 limit);

}  // namespace zelk::core::num::imp::flt2dec::strategy::grisu
