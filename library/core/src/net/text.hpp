// The digit writers of the address printers: no leading zeros, into room
// that the caller sized for the longest form.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::net::text {

// 1 to 10 decimal digits.
inline usize write_decimal(u32 v, char* out) {
    char tmp[10];
    usize n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (usize i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// 1 to 4 lowercase hexadecimal digits.
inline usize write_hex(u16 v, char* out) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    usize n = v >= 0x1000 ? 4 : v >= 0x100 ? 3 : v >= 0x10 ? 2 : 1;
    for (usize i = 0; i < n; ++i) out[i] = DIGITS[(v >> (4 * (n - 1 - i))) & 0xf];
    return n;
}

}  // namespace zelk::core::net::text
