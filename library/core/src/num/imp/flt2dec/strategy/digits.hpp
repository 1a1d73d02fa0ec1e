// Decimal digits of 64-bit integers for the digit generators: counting them
// and writing them at fixed places.
#pragma once

#include "core/src/num/imp/pow10.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::flt2dec::strategy::digits {

// "00" to "99".
inline constexpr struct Pairs {
    u8 b[200];
    constexpr Pairs() : b() {
        for (int i = 0; i < 100; ++i) {
            b[2 * i] = static_cast<u8>('0' + i / 10);
            b[2 * i + 1] = static_cast<u8>('0' + i % 10);
        }
    }
} PAIRS;

// The number of decimal digits of x > 0.
inline u32 count_digits(u64 x) {
    // 1233 / 4096 approximates log10(2); the estimate is exact or one short.
    const u32 bits = 64 - static_cast<u32>(__builtin_clzll(x | 1));
    const u32 t = (bits * 1233) >> 12;
    return t + (x >= U64_POW10[t] ? 1 : 0);
}

inline void write2(u8* p, u32 c) { __builtin_memcpy(p, PAIRS.b + 2 * c, 2); }
inline void write4(u8* p, u32 c) {
    const u32 hi = c / 100;
    write2(p, hi);
    write2(p + 2, c - hi * 100);
}

// x as exactly n digits (leading zeros included) ending before `end`, in
// groups of 8 so that the divisions do not form one long chain.
inline void write_digits(u8* end, u64 x, u32 n) {
    while (n >= 8) {
        const u64 q = x / 100000000;
        const u32 r = static_cast<u32>(x - q * 100000000);
        const u32 hi = r / 10000;
        write4(end - 8, hi);
        write4(end - 4, r - hi * 10000);
        x = q;
        end -= 8;
        n -= 8;
    }
    u32 c = static_cast<u32>(x);
    if (n >= 4) {
        const u32 q = c / 10000;
        write4(end - 4, c - q * 10000);
        c = q;
        end -= 4;
        n -= 4;
    }
    if (n >= 2) {
        const u32 q = c / 100;
        write2(end - 2, c - q * 100);
        c = q;
        end -= 2;
        n -= 2;
    }
    if (n == 1) end[-1] = static_cast<u8>('0' + c);
}

}  // namespace zelk::core::num::imp::flt2dec::strategy::digits
