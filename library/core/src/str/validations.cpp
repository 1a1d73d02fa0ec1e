/*
 * Checks that a run of bytes is well-formed UTF-8 and, at the first fault, returns where the bad
 * sequence starts and how many of its bytes were acceptable. One index moves forward: ASCII is
 * passed over, in bulk once the address is 8-aligned, and other bytes are dispatched on the width
 * that the shared table gives them. The index moves past a multi-byte sequence only after its last
 * byte is accepted.
 */
#include "core/src/str/validations.hpp"

namespace zelk::core::str::validations {

namespace {

constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

// The validator's switch relies on these edges: a width of 0 lands in its default branch, which
// refuses 0xC1 and 0xF5 as lead bytes.
static_assert(UTF8_CHAR_WIDTH[0x7F] == 1 && UTF8_CHAR_WIDTH[0x80] == 0 &&
              UTF8_CHAR_WIDTH[0xC1] == 0 && UTF8_CHAR_WIDTH[0xC2] == 2 &&
              UTF8_CHAR_WIDTH[0xDF] == 2 && UTF8_CHAR_WIDTH[0xE0] == 3 &&
              UTF8_CHAR_WIDTH[0xEF] == 3 && UTF8_CHAR_WIDTH[0xF0] == 4 &&
              UTF8_CHAR_WIDTH[0xF4] == 4 && UTF8_CHAR_WIDTH[0xF5] == 0 &&
              UTF8_CHAR_WIDTH[0xFF] == 0);

inline u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

// Skips ASCII from an 8-aligned position: whole 64-byte stretches first (a
// wider form of the 16-byte step, with identical results), then 16-byte
// blocks, then single bytes up to the first non-ASCII byte or the end.
inline usize skip_ascii_aligned(const u8* v, usize i, usize len) {
    // With 100 bytes and the first non-ASCII one at 70, this loop takes 0-63, the next stops at
    // block 64-79, and the byte loop ends at 70.
    while (len - i >= 64) {
        const u8* p = v + i;
        u64 acc = load_word(p) | load_word(p + 8) | load_word(p + 16) | load_word(p + 24) |
                  load_word(p + 32) | load_word(p + 40) | load_word(p + 48) | load_word(p + 56);
        if (acc & NONASCII_MASK) break;
        i += 64;
    }
    while (len - i >= 16) {
        if ((load_word(v + i) | load_word(v + i + 8)) & NONASCII_MASK) break;
        i += 16;
    }
    while (i < len && v[i] < 0x80) ++i;
    return i;
}

}  // namespace

Result<void, Utf8Error> run_utf8_validation(const u8* v, usize len) {
    usize i = 0;
    while (i < len) {
        u8 first = v[i];
        if (first < 0x80) {
            if ((reinterpret_cast<::std::uintptr_t>(v + i) & 7) == 0) {
                // v[i] is already known to be ASCII, so this advances by at least one byte.
                i = skip_ascii_aligned(v, i, len);
            } else {
                ++i;
            }
            continue;
        }
        usize start = i;
        // Each step names the bytes already accepted if the next one fails.
        switch (UTF8_CHAR_WIDTH[first]) {
            case 2:
                if (len - i < 2) return Err(Utf8Error::incomplete(start));
                if (!is_cont_byte(v[i + 1])) return Err(Utf8Error(start, 1));
                i += 2;
                break;
            case 3:
                // The length is tested before each read: E2 82 at the end of input is incomplete,
                // while E0 80 is an error of length 1.
                if (len - i < 2) return Err(Utf8Error::incomplete(start));
                if (!second_byte_ok(first, v[i + 1])) return Err(Utf8Error(start, 1));
                if (len - i < 3) return Err(Utf8Error::incomplete(start));
                if (!is_cont_byte(v[i + 2])) return Err(Utf8Error(start, 2));
                i += 3;
                break;
            case 4:
                if (len - i < 2) return Err(Utf8Error::incomplete(start));
                if (!second_byte_ok(first, v[i + 1])) return Err(Utf8Error(start, 1));
                if (len - i < 3) return Err(Utf8Error::incomplete(start));
                if (!is_cont_byte(v[i + 2])) return Err(Utf8Error(start, 2));
                if (len - i < 4) return Err(Utf8Error::incomplete(start));
                if (!is_cont_byte(v[i + 3])) return Err(Utf8Error(start, 3));
                i += 4;
                break;
            default:
                return Err(Utf8Error(start, 1));
        }
    }
    return Ok();
}

}  // namespace zelk::core::str::validations
