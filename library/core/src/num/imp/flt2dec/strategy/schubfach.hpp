// Shortest digits after Giulietti's Schubfach method: the value and its two
// rounding boundaries are scaled by a power of ten so that the interval
// between the boundaries is 1 to 10 units wide, each rounded to odd from a
// 126-bit power of ten; the shortest decimal is then a multiple of ten inside
// the interval or the integer nearest to the value. Exact for every value,
// in 64-bit arithmetic and one table lookup, and it gives the digits that
// `grisu::format_shortest` gives.
#pragma once

#include "core/src/num/f16.hpp"
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::schubfach {

using grisu::Digits;

// The decimal exponents k of the table: G[k - K_MIN] is 10^-k rounded up to
// 126 bits, as two 63-bit halves, high first.
inline constexpr i32 K_MIN = -324;
inline constexpr i32 K_MAX = 292;
ZELK_EXPORT extern const u64 G[K_MAX - K_MIN + 1][2];

// floor(q log10 2), exact for |q| up to 2^20 (checked by
// tools/num/gen_tables.py over every exponent of a double).
constexpr i32 flog10pow2(i32 q) { return static_cast<i32>((i64{q} * 661971961083) >> 41); }

// The shortest digits of |v| for finite non-zero v into buf (at least
// MAX_SIG_DIGITS bytes): the value is 0.d1d2... × 10^k.
template <class F>
ZELK_EXPORT Digits format_shortest(F v, Slice<u8> buf);

extern template Digits format_shortest<double>(double, Slice<u8>);
extern template Digits format_shortest<float>(float, Slice<u8>);
extern template Digits format_shortest<f16>(f16, Slice<u8>);

}  // namespace zelk::core::num::imp::flt2dec::strategy::schubfach
