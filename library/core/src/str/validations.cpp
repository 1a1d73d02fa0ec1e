#include "core/src/str/validations.hpp"

namespace zelk::core::str::validations {

namespace {

static_assert(UTF8_CHAR_WIDTH[0x7F] == 1 && UTF8_CHAR_WIDTH[0x80] == 0 &&
              UTF8_CHAR_WIDTH[0xC1] == 0 && UTF8_CHAR_WIDTH[0xC2] == 2 &&
              UTF8_CHAR_WIDTH[0xDF] == 2 && UTF8_CHAR_WIDTH[0xE0] == 3 &&
              UTF8_CHAR_WIDTH[0xEF] == 3 && UTF8_CHAR_WIDTH[0xF0] == 4 &&
              UTF8_CHAR_WIDTH[0xF4] == 4 && UTF8_CHAR_WIDTH[0xF5] == 0 &&
              UTF8_CHAR_WIDTH[0xFF] == 0);

// The allowed range of the second byte after each lead byte, as its low end
// and its length minus one, so that one unsigned comparison tests it.
struct SecondRange {
    u8 lo[256];
    u8 span[256];
};
constexpr SecondRange make_second_range() {
    SecondRange r{};
    for (unsigned b = 0; b < 256; ++b) {
        u8 lo = 0x80, hi = 0xBF;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
        r.lo[b] = lo;
        r.span[b] = static_cast<u8>(hi - lo);
    }
    return r;
}
constexpr SecondRange SECOND = make_second_range();
static_assert([] {
    for (unsigned b = 0xC2; b <= 0xF4; ++b)
        for (unsigned c = 0; c < 256; ++c)
            if ((static_cast<u8>(c - SECOND.lo[b]) <= SECOND.span[b]) !=
                second_byte_ok(static_cast<u8>(b), static_cast<u8>(c)))
                return false;
    return true;
}());

using V16 [[gnu::vector_size(16)]] = u8;
using V2x64 [[gnu::vector_size(16)]] = u64;
constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

inline u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}
inline V16 load16(const u8* p) {
    V16 x;
    __builtin_memcpy(&x, p, sizeof x);
    return x;
}
inline bool any_high_bit(V16 x) {
    V2x64 w = reinterpret_cast<V2x64>(x);
    return ((w[0] | w[1]) & NONASCII_MASK) != 0;
}

// Skips ASCII from an 8-aligned position: 16-byte blocks of two words, with
// 64-byte stretches in vector registers once a first block passed (a wider
// form of the same step, with the same result), then single bytes up to the
// first non-ASCII byte or the end. Short runs between other characters cost
// one block test.
inline usize skip_ascii_aligned(const u8* v, usize i, usize len) {
    if (len - i < 16 || ((load_word(v + i) | load_word(v + i + 8)) & NONASCII_MASK)) {
        while (i < len && v[i] < 0x80) ++i;
        return i;
    }
    i += 16;
    while (len - i >= 64) {
        const u8* p = v + i;
        if (any_high_bit(load16(p) | load16(p + 16) | load16(p + 32) | load16(p + 48))) break;
        i += 64;
    }
    while (len - i >= 16) {
        if ((load_word(v + i) | load_word(v + i + 8)) & NONASCII_MASK) break;
        i += 16;
    }
    while (i < len && v[i] < 0x80) ++i;
    return i;
}

// The exact rules for one sequence starting at `i` with at most 3 bytes after
// it: which byte fails, or whether the input ends first. Returns its width.
ZELK_COLD Result<usize, Utf8Error> check_near_end(const u8* v, usize i, usize len) {
    u8 first = v[i];
    usize w = UTF8_CHAR_WIDTH[first];
    if (w == 0) return Err(Utf8Error(i, 1));
    if (len - i < 2) return Err(Utf8Error::incomplete(i));
    if (!second_byte_ok(first, v[i + 1])) return Err(Utf8Error(i, 1));
    for (usize k = 2; k < w; ++k) {
        if (len - i <= k) return Err(Utf8Error::incomplete(i));
        if (!is_cont_byte(v[i + k])) return Err(Utf8Error(i, static_cast<u8>(k)));
    }
    return Ok(w);
}

}  // namespace

Result<void, Utf8Error> run_utf8_validation(const u8* v, usize len) {
    usize i = 0;
    while (i < len) {
        u8 first = v[i];
        if (first < 0x80) {
            // Byte by byte up to an 8-byte boundary, then by blocks.
            do {
                if ((reinterpret_cast<::std::uintptr_t>(v + i) & 7) == 0) {
                    i = skip_ascii_aligned(v, i, len);
                    break;
                }
                ++i;
            } while (i < len && v[i] < 0x80);
            continue;
        }
        if (len - i < 4) [[unlikely]] {
            auto r = check_near_end(v, i, len);
            if (r.is_err()) return Err(r.error());
            i += r.value();
            continue;
        }
        // Four bytes are readable: test the sequence without length checks.
        // The first failing byte decides the error. Each width has its own
        // branch with a constant step, so that the position never waits for
        // a table load.
        if (first < 0xE0) {
            if (first < 0xC2) return Err(Utf8Error(i, 1));
            if (!is_cont_byte(v[i + 1])) return Err(Utf8Error(i, 1));
            i += 2;
        } else if (first < 0xF0) {
            if (static_cast<u8>(v[i + 1] - SECOND.lo[first]) > SECOND.span[first])
                return Err(Utf8Error(i, 1));
            if (!is_cont_byte(v[i + 2])) return Err(Utf8Error(i, 2));
            i += 3;
        } else {
            if (first > 0xF4) return Err(Utf8Error(i, 1));
            if (static_cast<u8>(v[i + 1] - SECOND.lo[first]) > SECOND.span[first])
                return Err(Utf8Error(i, 1));
            if (!is_cont_byte(v[i + 2])) return Err(Utf8Error(i, 2));
            if (!is_cont_byte(v[i + 3])) return Err(Utf8Error(i, 3));
            i += 4;
        }
    }
    return Ok();
}

}  // namespace zelk::core::str::validations
