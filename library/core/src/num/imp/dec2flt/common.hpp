// Byte scanning shared by the number parser and the decimal sequence.
#pragma once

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

// The value of 8 ASCII digits, the first byte most significant.
inline u64 parse_8digits(u64 v) {
    constexpr u64 MASK = 0x000000ff000000ff;
    constexpr u64 MUL1 = 0x000f424000000064;  // 100 + (1000000 << 32)
    constexpr u64 MUL2 = 0x0000271000000001;  // 1 + (10000 << 32)
    v -= 0x3030303030303030;
    v = (v * 10) + (v >> 8);
    v = (((v & MASK) * MUL1) + (((v >> 16) & MASK) * MUL2)) >> 32;
    return v & 0xffffffff;
}

inline bool is_digit(u8 c) { return static_cast<u8>(c - '0') < 10; }

// The written exponent stops growing here: far above the length of any
// input that fits in memory, so adding it to the exponent implied by the
// digits is exact, and far below any overflow of 64-bit arithmetic.
inline constexpr i64 EXPONENT_SATURATION = i64{1} << 53;

}  // namespace zelk::core::num::imp::dec2flt::common
