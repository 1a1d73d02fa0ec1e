// Byte scanning shared by the number parser and the decimal sequence.
#pragma once

#include <bit>

#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::dec2flt::common {

inline u64 read_u64(const u8* p) {
    u64 v;
    __builtin_memcpy(&v, p, 8);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}

// All 8 bytes are ASCII digits.
inline bool is_8digits(u64 v) {
    u64 a = v + 0x4646464646464646;
    u64 b = v - 0x3030303030303030;
    return ((a | b) & 0x8080808080808080) == 0;
}

// The value of 8 digit values (bytes 0 to 9), the first byte most
// significant.
inline u64 combine_8digits(u64 v) {
    constexpr u64 MASK = 0x000000ff000000ff;
    constexpr u64 MUL1 = 0x000f424000000064;  // 100 + (1000000 << 32)
    constexpr u64 MUL2 = 0x0000271000000001;  // 1 + (10000 << 32)
    v = (v * 10) + (v >> 8);
    v = (((v & MASK) * MUL1) + (((v >> 16) & MASK) * MUL2)) >> 32;
    return v & 0xffffffff;
}

// The value of 8 ASCII digits, the first byte most significant.
inline u64 parse_8digits(u64 v) { return combine_8digits(v - 0x3030303030303030); }

// The number of leading ASCII digits of the 8 bytes (0 to 8) and their
// value. The lowest non-digit byte is always flagged: carries and borrows
// only travel upwards, and none leaves a digit byte.
struct Digits8 {
    u32 count;
    u64 value;
};
inline Digits8 leading_digits(u64 v) {
    const u64 t = v - 0x3030303030303030;
    const u64 flags = ((v + 0x4646464646464646) | t) & 0x8080808080808080;
    const u32 count = static_cast<u32>(::std::countr_zero(flags)) >> 3;
    // The bytes below the first flag; all of them when there is none.
    const u64 keep = ((flags & (0 - flags)) >> 7) - 1;
    // Digits to the top, zeros (leading zeros of the number) below.
    const u64 d = (t & keep) << ((64 - 8 * count) & 63);
    return Digits8{count, combine_8digits(d)};
}

inline bool is_digit(u8 c) { return static_cast<u8>(c - '0') < 10; }

// The written exponent stops growing here: far above the length of any
// input that fits in memory, so adding it to the exponent implied by the
// digits is exact, and far below any overflow of 64-bit arithmetic.
inline constexpr i64 EXPONENT_SATURATION = i64{1} << 53;

}  // namespace zelk::core::num::imp::dec2flt::common
