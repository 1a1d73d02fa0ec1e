// The constant tables of the float parser (table.cpp is generated).
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::dec2flt::table {

inline constexpr i32 SMALLEST_POWER_OF_FIVE = -342;
inline constexpr i32 LARGEST_POWER_OF_FIVE = 308;
inline constexpr usize N_POWERS_OF_FIVE = LARGEST_POWER_OF_FIVE - SMALLEST_POWER_OF_FIVE + 1;

// 5^q for q = -342 ... 308 as (high, low) 64-bit words with bit 127 set.
ZELK_EXPORT extern const u64 POWER_OF_FIVE_128[N_POWERS_OF_FIVE][2];

// Entry s: the digit count of 2^s in the top 5 bits, the offset of the digits
// of 5^s in the next table in the low 11 bits.
ZELK_EXPORT extern const u16 NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[65];
// The digits of 5^1, 5^2, ..., 5^60, one per byte.
ZELK_EXPORT extern const u8 NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE_POWERS_OF_5[1308];

}  // namespace zelk::core::num::imp::dec2flt::table
