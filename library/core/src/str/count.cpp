/*
 * Counts characters as the bytes that are not continuation bytes, so nothing is decoded. Short
 * inputs go byte by byte; longer ones are split into a head, aligned 8-byte words and a tail.
 * Words are added lane by lane, and each chunk is folded into the total before a lane can
 * overflow.
 */
#include "core/src/str/count.hpp"

namespace zelk::core::str::count {

namespace {

constexpr u64 LSB = 0x0101010101010101ull;
constexpr u64 LANES_16 = 0x00FF00FF00FF00FFull;
// 192 words add at most 192 to a byte lane, which stays below 256.
constexpr usize CHUNK_WORDS = 192;
constexpr usize UNROLL = 4;

inline usize count_bytes(const u8* p, usize n) {
    usize c = 0;
    // As signed values the continuation bytes 0x80 to 0xBF are -128 to -65, so -64 and up starts a
    // character.
    for (usize i = 0; i < n; ++i) c += static_cast<i8>(p[i]) >= -64;
    return c;
}

// One in each byte lane that is not a continuation byte (0b10xxxxxx).
inline u64 non_continuation(u64 w) { return ((w >> 6) | (~w >> 7)) & LSB; }

// Neighbouring lanes become four 16-bit sums, which the multiply gathers in the top 16 bits. A
// full chunk gives at most 8 * 192 = 1536, which fits.
inline usize sum_lanes(u64 x) {
    u64 pairs = (x & LANES_16) + ((x >> 8) & LANES_16);
    return static_cast<usize>((pairs * 0x0001000100010001ull) >> 48);
}

inline u64 load_word(const u8* p) {
    u64 w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

usize count_chars(Str s) {
    const u8* p = s.bytes();
    usize n = s.len;
    if (n < 32) return count_bytes(p, n);
    // Bytes up to the next 8-byte boundary: an address ending in 5 gives 3.
    usize head = (0 - reinterpret_cast<::std::uintptr_t>(p)) & 7;
    if (n - head < 8) return count_bytes(p, n);
    usize words = (n - head) / 8;
    usize tail = (n - head) % 8;
    usize total = count_bytes(p, head) + count_bytes(p + head + words * 8, tail);

    const u8* w = p + head;
    while (words > 0) {
        usize chunk = words < CHUNK_WORDS ? words : CHUNK_WORDS;
        usize groups = chunk / UNROLL;
        u64 acc = 0;
        for (usize g = 0; g < groups; ++g) {
            const u8* q = w + g * UNROLL * 8;
            acc += non_continuation(load_word(q)) + non_continuation(load_word(q + 8)) +
                   non_continuation(load_word(q + 16)) + non_continuation(load_word(q + 24));
        }
        total += sum_lanes(acc);
        // Nonzero only in the last chunk, since 192 is a multiple of 4.
        usize left = chunk % UNROLL;
        if (left != 0) {
            u64 rest = 0;
            for (usize k = 0; k < left; ++k)
                rest += non_continuation(load_word(w + (groups * UNROLL + k) * 8));
            total += sum_lanes(rest);
        }
        w += chunk * 8;
        words -= chunk;
    }
    return total;
}

}  // namespace zelk::core::str::count
