// Lowercase hexadecimal, the protocol's form of every byte-string argument and
// result.
#pragma once

#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::conform::hex {

inline constexpr char DIGITS[] = "0123456789abcdef";

// The value of a lowercase hexadecimal digit, or -1.
constexpr int digit_value(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes `field` into its own first half: byte i is written after digits 2i
// and 2i+1 have been read, so nothing unread is overwritten. None for an odd
// length or a character that is not a lowercase digit; the field's contents are
// then unspecified.
inline Option<Slice<u8>> decode_in_place(Slice<u8> field) {
    if (field.len % 2 != 0) return None;
    for (usize i = 0; i < field.len / 2; ++i) {
        int hi = digit_value(field.ptr[2 * i]);
        int lo = digit_value(field.ptr[2 * i + 1]);
        if (hi < 0 || lo < 0) return None;
        field.ptr[i] = static_cast<u8>(hi << 4 | lo);
    }
    return Slice<u8>{field.ptr, field.len / 2};
}

// Writes the 2 * bytes.len digits of `bytes` to `out`.
inline void encode(Slice<const u8> bytes, char* out) {
    for (u8 b : bytes) {
        *out++ = DIGITS[b >> 4];
        *out++ = DIGITS[b & 0xf];
    }
}

}  // namespace zelk::conform::hex
