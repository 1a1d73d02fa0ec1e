// The UTF-8 validator and the code-point helpers built on the same byte rules.
#pragma once

#include "core/src/prelude.hpp"
#include "core/src/result.hpp"
#include "core/src/str/error.hpp"

namespace zelk::core::str::validations {

// Encoded length implied by a first byte; 0 for bytes that never start one.
inline constexpr u8 UTF8_CHAR_WIDTH[256] = {
#define ZELK_W16(x) x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    ZELK_W16(1), ZELK_W16(1), ZELK_W16(1), ZELK_W16(1),  // 0x00-0x3F
    ZELK_W16(1), ZELK_W16(1), ZELK_W16(1), ZELK_W16(1),  // 0x40-0x7F
    ZELK_W16(0), ZELK_W16(0), ZELK_W16(0), ZELK_W16(0),  // 0x80-0xBF
    0,           0,           2,           2,           2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    ZELK_W16(2),  // 0xD0-0xDF
    ZELK_W16(3),  // 0xE0-0xEF
    4,           4,           4,           4,           4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
#undef ZELK_W16
};

constexpr usize utf8_char_width(u8 b) { return UTF8_CHAR_WIDTH[b]; }

// A continuation byte (0x80-0xBF).
constexpr bool is_cont_byte(u8 b) { return static_cast<i8>(b) < -64; }
// A byte that starts a character: everything but a continuation byte.
constexpr bool is_utf8_char_boundary(u8 b) { return static_cast<i8>(b) >= -64; }

// Whether the second byte is allowed after a lead byte of width 3 or 4.
constexpr bool second_byte_ok(u8 first, u8 second) {
    switch (first) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return is_cont_byte(second);
    }
}

// Validates `len` bytes at `v`; stops at the first error.
ZELK_EXPORT Result<void, Utf8Error> run_utf8_validation(const u8* v, usize len);

// The code point that starts at `p` in valid UTF-8 (or WTF-8), and its length.
struct Decoded {
    u32 code;
    usize len;
};
constexpr Decoded decode_code_point(const u8* p) {
    u8 x = p[0];
    if (x < 0x80) return {x, 1};
    if (x < 0xE0) return {(u32{x} & 0x1F) << 6 | (p[1] & 0x3Fu), 2};
    if (x < 0xF0) return {(u32{x} & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu), 3};
    return {(u32{x} & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu), 4};
}

// Bytes needed to encode a code point (surrogates included, as WTF-8 does).
constexpr usize len_utf8(u32 code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes the (generalised) UTF-8 form of `code` to `dst` (room for 4 bytes)
// and returns its length.
constexpr usize encode_utf8_raw(u32 code, u8* dst) {
    if (code < 0x80) {
        dst[0] = static_cast<u8>(code);
        return 1;
    }
    if (code < 0x800) {
        dst[0] = static_cast<u8>(0xC0 | code >> 6);
        dst[1] = static_cast<u8>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        dst[0] = static_cast<u8>(0xE0 | code >> 12);
        dst[1] = static_cast<u8>(0x80 | (code >> 6 & 0x3F));
        dst[2] = static_cast<u8>(0x80 | (code & 0x3F));
        return 3;
    }
    dst[0] = static_cast<u8>(0xF0 | code >> 18);
    dst[1] = static_cast<u8>(0x80 | (code >> 12 & 0x3F));
    dst[2] = static_cast<u8>(0x80 | (code >> 6 & 0x3F));
    dst[3] = static_cast<u8>(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace zelk::core::str::validations
