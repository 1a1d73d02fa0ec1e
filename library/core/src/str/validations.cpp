#include "core/src/str/validations.hpp"

#include <atomic>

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

// The byte rules from position `i`, which must start a character of a valid
// prefix: the result is the same as from 0.
inline Result<void, Utf8Error> validate_from(const u8* v, usize i, usize len) {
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

#if defined(__x86_64__) || defined(__aarch64__)
#define ZELK_UTF8_SIMD 1
#if defined(__x86_64__)
// Byte shuffles need SSSE3, which is chosen at run time.
#define ZELK_SIMD_TARGET [[gnu::target("ssse3")]]
#else
#define ZELK_SIMD_TARGET
#endif

// The lookup-table method of Keiser and Lemire: three table lookups on the
// nibbles of each byte and of the byte before it classify every two-byte
// window; the windows that must be the second, third or fourth byte of a
// sequence are then compared with where continuation bytes actually are. It
// only says whether a stretch is valid; exact error fields come from the
// byte rules above, run from a character boundary before the stretch.
namespace lookup {

constexpr u8 TOO_SHORT = 1 << 0;   // a lead byte or ASCII where a continuation belongs
constexpr u8 TOO_LONG = 1 << 1;    // a continuation after ASCII
constexpr u8 OVERLONG_3 = 1 << 2;  // E0 80..9F
constexpr u8 TOO_LARGE = 1 << 3;   // F4 90..BF, F5..FF
constexpr u8 SURROGATE = 1 << 4;   // ED A0..BF
constexpr u8 OVERLONG_2 = 1 << 5;  // C0, C1
constexpr u8 TOO_LARGE_1000 = 1 << 6;
constexpr u8 OVERLONG_4 = 1 << 6;  // F0 80..8F
constexpr u8 TWO_CONTS = 1 << 7;   // two continuations in a row
constexpr u8 CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

constexpr V16 BYTE_1_HIGH = {TOO_LONG,
                             TOO_LONG,
                             TOO_LONG,
                             TOO_LONG,
                             TOO_LONG,
                             TOO_LONG,
                             TOO_LONG,
                             TOO_LONG,
                             TWO_CONTS,
                             TWO_CONTS,
                             TWO_CONTS,
                             TWO_CONTS,
                             TOO_SHORT | OVERLONG_2,
                             TOO_SHORT,
                             TOO_SHORT | OVERLONG_3 | SURROGATE,
                             TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4};
constexpr V16 BYTE_1_LOW = {CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
                            CARRY | OVERLONG_2,
                            CARRY,
                            CARRY,
                            CARRY | TOO_LARGE,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
                            CARRY | TOO_LARGE | TOO_LARGE_1000,
                            CARRY | TOO_LARGE | TOO_LARGE_1000};
constexpr V16 BYTE_2_HIGH = {
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT};

// Bytes [13, 16) of `prev` followed by `cur`, shifted so that lane k holds the
// byte 1, 2 or 3 places before lane k of `cur`.
ZELK_SIMD_TARGET inline V16 prev_n1(V16 prev, V16 cur) {
    return __builtin_shuffle(prev, cur,
                             V16{15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30});
}
ZELK_SIMD_TARGET inline V16 prev_n2(V16 prev, V16 cur) {
    return __builtin_shuffle(prev, cur,
                             V16{14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29});
}
ZELK_SIMD_TARGET inline V16 prev_n3(V16 prev, V16 cur) {
    return __builtin_shuffle(prev, cur,
                             V16{13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28});
}

// Nonzero lanes where `cur` (after `prev`) breaks a rule.
ZELK_SIMD_TARGET inline V16 block_errors(V16 prev, V16 cur) {
    V16 p1 = prev_n1(prev, cur);
    V16 sc = __builtin_shuffle(BYTE_1_HIGH, V16(p1 >> 4)) &
             __builtin_shuffle(BYTE_1_LOW, V16(p1 & 0x0F)) &
             __builtin_shuffle(BYTE_2_HIGH, V16(cur >> 4));
    V16 must23 = V16(prev_n2(prev, cur) >= 0xE0) | V16(prev_n3(prev, cur) >= 0xF0);
    return (must23 & 0x80) ^ sc;
}

// Lanes that leave a sequence unfinished at the end of the block.
ZELK_SIMD_TARGET inline V16 incomplete_at_end(V16 cur) {
    constexpr V16 MAX = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};
    return V16(cur > MAX);
}

ZELK_SIMD_TARGET inline bool any(V16 x) {
    V2x64 w = reinterpret_cast<V2x64>(x);
    return (w[0] | w[1]) != 0;
}

// How far the input is known to be valid: a character boundary such that all
// bytes before it are valid UTF-8. Stops at the first 64-byte stretch that
// breaks a rule, or before the last partial stretch.
ZELK_SIMD_TARGET usize valid_prefix(const u8* v, usize len) {
    V16 prev = {};
    V16 pending = {};  // the previous stretch's unfinished sequences
    usize i = 0;
    while (len - i >= 64) {
        V16 a = load16(v + i), b = load16(v + i + 16), c = load16(v + i + 32),
            d = load16(v + i + 48);
        if (!any_high_bit(a | b | c | d)) {
            // ASCII: only an unfinished sequence before it can be wrong. Long
            // ASCII runs stay in this inner loop.
            if (any(pending)) break;
            i += 64;
            while (len - i >= 64) {
                a = load16(v + i), b = load16(v + i + 16), c = load16(v + i + 32),
                d = load16(v + i + 48);
                if (any_high_bit(a | b | c | d)) break;
                i += 64;
            }
            // Before the next block, ASCII and zero bytes classify alike.
            prev = V16{};
            continue;
        }
        V16 err =
            block_errors(prev, a) | block_errors(a, b) | block_errors(b, c) | block_errors(c, d);
        if (any(err)) break;
        pending = incomplete_at_end(d);
        prev = d;
        i += 64;
    }
    if (i == len && !any(pending)) return len;
    // Everything before `i` passed except the character that holds byte
    // i - 1, which may straddle `i`: start again from its first byte.
    if (i == 0) return 0;
    usize j = i - 1;
    while (j > 0 && is_cont_byte(v[j])) --j;
    return j;
}

}  // namespace lookup

bool simd_available() {
#if defined(__x86_64__)
    static constinit ::std::atomic<u8> state{0};  // 0 unknown, 1 no, 2 yes
    u8 s = state.load(::std::memory_order_relaxed);
    if (s == 0) {
        __builtin_cpu_init();
        s = __builtin_cpu_supports("ssse3") ? 2 : 1;
        state.store(s, ::std::memory_order_relaxed);
    }
    return s == 2;
#else
    return true;
#endif
}
#endif

}  // namespace

Result<void, Utf8Error> run_utf8_validation(const u8* v, usize len) {
#ifdef ZELK_UTF8_SIMD
    if (len >= 64 && simd_available()) return validate_from(v, lookup::valid_prefix(v, len), len);
#endif
    return validate_from(v, 0, len);
}

Result<void, Utf8Error> run_utf8_validation_scalar(const u8* v, usize len) {
    return validate_from(v, 0, len);
}

}  // namespace zelk::core::str::validations
