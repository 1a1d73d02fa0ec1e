#include "core/src/slice/memchr.hpp"

// x86-64 uses GCC's vector extensions and builtins directly: its SSE and AVX
// headers would pull in <stdlib.h> (for _mm_malloc). <cpuid.h> and the NEON
// header are the compiler's own and bring no C library header.
#if defined(__x86_64__)
#include <cpuid.h>
#define ZELK_MEMCHR_VECTORS 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define ZELK_MEMCHR_VECTORS 1
#endif

namespace zelk::core::slice::memchr {

namespace {

usize load_word(const u8* p) {
    usize w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

// Bytes from `p` up to the next multiple of 8 (0 when already aligned).
usize align_offset(const u8* p) {
    return (USIZE_BYTES - (reinterpret_cast<usize>(p) & (USIZE_BYTES - 1))) & (USIZE_BYTES - 1);
}

usize zero_byte_mask(usize w) { return (w - LO_USIZE) & ~w & HI_USIZE; }

// Index of the lowest byte whose flag is set; bytes are in little-endian order.
usize first_flagged(usize mask) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    return static_cast<usize>(__builtin_ctzll(mask)) / 8;
}

// Results written as two whole words (the Option's flag is its first byte,
// the value its second word): built field by field, an Option of nothing
// stores its one-byte flag and reloads the word around it to return it in a
// register, a store-forwarding stall that costs more than a short search.
struct RawOption {
    u64 some;
    usize value;
};
static_assert(sizeof(RawOption) == sizeof(Option<usize>) &&
              alignof(RawOption) == alignof(Option<usize>));
inline Option<usize> raw_option(RawOption raw) {
    Option<usize> r;
    __builtin_memcpy(static_cast<void*>(&r), &raw, sizeof r);
    return r;
}
inline Option<usize> found(usize i) { return raw_option({1, i}); }
inline Option<usize> not_found() { return raw_option({0, 0}); }

#if ZELK_MEMCHR_VECTORS

constexpr usize VEC = 16;
constexpr usize STEP = 4 * VEC;

#if defined(__x86_64__)

// The element type of the SSE2 byte builtins.
typedef char Vec __attribute__((vector_size(16)));

inline u32 movemask(Vec v) { return static_cast<u32>(__builtin_ia32_pmovmskb128(v)); }
inline Vec splat(u8 x) { return Vec{} + static_cast<char>(x); }
inline Vec eq_unaligned(const u8* p, Vec n) {
    Vec v;
    __builtin_memcpy(&v, p, sizeof v);
    return reinterpret_cast<Vec>(v == n);
}
inline Vec eq_aligned(const u8* p, Vec n) {
    Vec v;
    __builtin_memcpy(&v, __builtin_assume_aligned(p, 16), sizeof v);
    return reinterpret_cast<Vec>(v == n);
}
inline bool any4(Vec a, Vec b, Vec c, Vec d) { return movemask((a | b) | (c | d)) != 0; }
// One bit per byte of the four comparisons, byte i of `a` in bit i, of `b`
// in bit 16 + i, and so on.
inline u64 mask4(Vec a, Vec b, Vec c, Vec d) {
    return static_cast<u64>(movemask(a)) | static_cast<u64>(movemask(b)) << 16 |
           static_cast<u64>(movemask(c)) << 32 | static_cast<u64>(movemask(d)) << 48;
}

inline u64 mask1(Vec a) { return movemask(a); }

#else  // __aarch64__

using Vec = uint8x16_t;

inline Vec splat(u8 x) { return vdupq_n_u8(x); }
inline Vec eq_unaligned(const u8* p, Vec n) { return vceqq_u8(vld1q_u8(p), n); }
inline Vec eq_aligned(const u8* p, Vec n) { return vceqq_u8(vld1q_u8(p), n); }
inline bool any4(Vec a, Vec b, Vec c, Vec d) {
    return vmaxvq_u8(vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d))) != 0;
}
// Each all-ones byte keeps its own bit of 1, 2, .., 128; three rounds of
// pairwise sums add each run of 8 bytes into one byte of the result.
inline u64 mask4(Vec a, Vec b, Vec c, Vec d) {
    const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t ab = vpaddq_u8(vandq_u8(a, bits), vandq_u8(b, bits));
    uint8x16_t cd = vpaddq_u8(vandq_u8(c, bits), vandq_u8(d, bits));
    uint8x16_t abcd = vpaddq_u8(ab, cd);
    abcd = vpaddq_u8(abcd, abcd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(abcd), 0);
}
inline u64 mask1(Vec a) { return mask4(a, a, a, a) & 0xFFFF; }

#endif

inline usize first_in(u64 m) { return static_cast<usize>(__builtin_ctzll(m)); }
inline usize last_in(u64 m) { return 63 - static_cast<usize>(__builtin_clzll(m)); }

inline u64 mask_at(const u8* p, Vec n) {
    return mask4(eq_unaligned(p, n), eq_unaligned(p + VEC, n), eq_unaligned(p + 2 * VEC, n),
                 eq_unaligned(p + 3 * VEC, n));
}

// Bit i set when byte i of the 16 to 64 bytes at `p` is the needle: two or
// four vectors that overlap unless the length is 32 or 64, each mask moved to
// its offset.
inline u64 mask_span(const u8* p, usize len, Vec n) {
    const usize o3 = len - VEC;
    if (len <= 2 * VEC) return mask1(eq_unaligned(p, n)) | mask1(eq_unaligned(p + o3, n)) << o3;
    const usize o2 = len - 2 * VEC;
    const u64 m = mask4(eq_unaligned(p, n), eq_unaligned(p + VEC, n), eq_unaligned(p + o2, n),
                        eq_unaligned(p + o3, n));
    return (m & 0xFFFFFFFF) | (m >> 32 & 0xFFFF) << o2 | (m >> 48) << o3;
}

// Whether the 64 aligned bytes at `p` hold the needle.
inline bool any_at(const u8* p, Vec n) {
    return any4(eq_aligned(p, n), eq_aligned(p + VEC, n), eq_aligned(p + 2 * VEC, n),
                eq_aligned(p + 3 * VEC, n));
}

// The mask of the 64 aligned bytes at `p`, computed afresh: were the loop's
// comparisons kept for it, each step would spend copies keeping them alive.
inline u64 mask_at_again(const u8* p, Vec n) {
    asm("" : "+r"(p));
    return mask4(eq_aligned(p, n), eq_aligned(p + VEC, n), eq_aligned(p + 2 * VEC, n),
                 eq_aligned(p + 3 * VEC, n));
}

inline const u8* align_down(const u8* p) {
    return reinterpret_cast<const u8*>(reinterpret_cast<usize>(p) & ~(VEC - 1));
}
inline usize dist(const u8* from, const u8* to) { return static_cast<usize>(to - from); }

// Texts of at most one step: bytes one by one below a vector, else two or
// four overlapping vectors.
inline Option<usize> memchr_upto_step(u8 x, const u8* p, usize len) {
    if (len < VEC) {
        for (usize i = 0; i < len; ++i)
            if (p[i] == x) return found(i);
        return not_found();
    }
    const u64 m = mask_span(p, len, splat(x));
    return m != 0 ? found(first_in(m)) : not_found();
}

inline Option<usize> memrchr_upto_step(u8 x, const u8* p, usize len) {
    if (len < VEC) {
        for (usize i = len; i > 0; --i)
            if (p[i - 1] == x) return found(i - 1);
        return not_found();
    }
    const u64 m = mask_span(p, len, splat(x));
    return m != 0 ? found(last_in(m)) : not_found();
}

// Every load lies inside the text: 64 unaligned bytes at the start, aligned
// steps of 64 after them, and 64 unaligned bytes flush with the end. Where
// they overlap, the earlier ones held no match, so the lowest flag of a later
// step is the first match.
Option<usize> memchr_vectors(u8 x, Slice<const u8> text) {
    const u8* const start = text.ptr;
    const usize len = text.len;
    if (len <= STEP) return memchr_upto_step(x, start, len);
    const Vec n = splat(x);
    if (const u64 m = mask_at(start, n); m != 0) return found(first_in(m));
    const u8* const end = start + len;
    const u8* p = align_down(start + STEP);
    const u8* const last_step = end - STEP;
    while (p < last_step) {
        if (any_at(p, n)) return found(dist(start, p) + first_in(mask_at_again(p, n)));
        p += STEP;
    }
    if (const u64 m = mask_at(end - STEP, n); m != 0) return found(len - STEP + first_in(m));
    return not_found();
}

// The mirror image: 64 unaligned bytes flush with the end, aligned steps
// downwards, 64 unaligned bytes at the start.
Option<usize> memrchr_vectors(u8 x, Slice<const u8> text) {
    const u8* const start = text.ptr;
    const usize len = text.len;
    if (len <= STEP) return memrchr_upto_step(x, start, len);
    const Vec n = splat(x);
    const u8* const end = start + len;
    if (const u64 m = mask_at(end - STEP, n); m != 0) return found(len - STEP + last_in(m));
    // The lowest aligned address not below end - 64.
    const u8* p = align_down(end - STEP + (VEC - 1));
    const u8* const first_step = start + STEP;
    while (p > first_step) {
        p -= STEP;
        if (any_at(p, n)) return found(dist(start, p) + last_in(mask_at_again(p, n)));
    }
    if (const u64 m = mask_at(start, n); m != 0) return found(last_in(m));
    return not_found();
}

#if defined(__x86_64__)

// 32-byte vectors, for processors with AVX2. Every function that touches
// them is compiled for AVX2 and reached only after `avx2_usable()`.
#define ZELK_AVX2 [[gnu::target("avx2")]]

typedef char Vec32 __attribute__((vector_size(32)));
constexpr usize VEC32 = 32;
constexpr usize STEP32 = 4 * VEC32;

ZELK_AVX2 inline Vec32 splat32(u8 x) { return Vec32{} + static_cast<char>(x); }
ZELK_AVX2 inline u64 movemask32(Vec32 v) { return static_cast<u32>(__builtin_ia32_pmovmskb256(v)); }
ZELK_AVX2 inline Vec32 eq32(const u8* p, Vec32 n) {
    Vec32 v;
    __builtin_memcpy(&v, p, sizeof v);
    return reinterpret_cast<Vec32>(v == n);
}
ZELK_AVX2 inline Vec32 eq32_aligned(const u8* p, Vec32 n) {
    Vec32 v;
    __builtin_memcpy(&v, __builtin_assume_aligned(p, 32), sizeof v);
    return reinterpret_cast<Vec32>(v == n);
}
// Bit i set when byte i of the 64 bytes at `p` is the needle.
ZELK_AVX2 inline u64 mask64(const u8* p, Vec32 n) {
    return movemask32(eq32(p, n)) | movemask32(eq32(p + VEC32, n)) << 32;
}
// The same for 64 aligned bytes, computed afresh after the loop saw a match
// (see `mask_at_again`).
ZELK_AVX2 inline u64 mask64_again(const u8* p, Vec32 n) {
    asm("" : "+r"(p));
    return movemask32(eq32_aligned(p, n)) | movemask32(eq32_aligned(p + VEC32, n)) << 32;
}
// Bit i set when byte i of the 32 to 64 bytes at `p` is the needle: two
// vectors that overlap where `len` is below 64.
ZELK_AVX2 inline u64 mask_upto64(const u8* p, usize len, Vec32 n) {
    const usize o = len - VEC32;
    return movemask32(eq32(p, n)) | movemask32(eq32(p + o, n)) << o;
}
// Whether the 128 aligned bytes at `p` hold the needle.
ZELK_AVX2 inline bool any128(const u8* p, Vec32 n) {
    const Vec32 a = eq32_aligned(p, n) | eq32_aligned(p + VEC32, n);
    const Vec32 b = eq32_aligned(p + 2 * VEC32, n) | eq32_aligned(p + 3 * VEC32, n);
    return movemask32(a | b) != 0;
}
ZELK_AVX2 inline const u8* align_down32(const u8* p) {
    return reinterpret_cast<const u8*>(reinterpret_cast<usize>(p) & ~(VEC32 - 1));
}

// As `memchr_vectors`, with 32-byte vectors: up to 192 unaligned bytes from
// the start in pieces of 64 (a short line's end is found after one piece, and
// texts of up to 256 bytes take no loop), aligned steps of 128, and 64 or 128
// unaligned bytes flush with the end.
ZELK_AVX2 Option<usize> memchr_avx2_impl(u8 x, Slice<const u8> text) {
    constexpr usize H = 2 * VEC32;
    const u8* const start = text.ptr;
    const usize len = text.len;
    if (len < VEC32) return memchr_upto_step(x, start, len);
    const Vec32 n = splat32(x);
    if (len <= H) {
        const u64 m = mask_upto64(start, len, n);
        return m != 0 ? found(first_in(m)) : not_found();
    }
    if (const u64 m = mask64(start, n); m != 0) return found(first_in(m));
    const u8* const end = start + len;
    if (len > 2 * H) {
        if (const u64 m = mask64(start + H, n); m != 0) return found(H + first_in(m));
        if (len > 3 * H) {
            if (const u64 m = mask64(start + 2 * H, n); m != 0) return found(2 * H + first_in(m));
            if (len > 4 * H) {
                const u8* p = align_down32(start + 3 * H);
                const u8* const last_step = end - STEP32;
                while (p < last_step) {
                    if (any128(p, n)) {
                        const usize at = dist(start, p);
                        if (const u64 m = mask64_again(p, n); m != 0)
                            return found(at + first_in(m));
                        return found(at + H + first_in(mask64_again(p + H, n)));
                    }
                    p += STEP32;
                }
                // At most 128 bytes from `p` are left; the 64 below the last
                // 64 are searched only when some of them are.
                if (dist(p, end) > H)
                    if (const u64 m = mask64(end - STEP32, n); m != 0)
                        return found(len - STEP32 + first_in(m));
            }
        }
    }
    if (const u64 m = mask64(end - H, n); m != 0) return found(len - H + first_in(m));
    return not_found();
}

// The mirror image, from the end downwards.
ZELK_AVX2 Option<usize> memrchr_avx2_impl(u8 x, Slice<const u8> text) {
    constexpr usize H = 2 * VEC32;
    const u8* const start = text.ptr;
    const usize len = text.len;
    if (len < VEC32) return memrchr_upto_step(x, start, len);
    const Vec32 n = splat32(x);
    if (len <= H) {
        const u64 m = mask_upto64(start, len, n);
        return m != 0 ? found(last_in(m)) : not_found();
    }
    const u8* const end = start + len;
    if (const u64 m = mask64(end - H, n); m != 0) return found(len - H + last_in(m));
    if (len > 2 * H) {
        if (const u64 m = mask64(end - 2 * H, n); m != 0) return found(len - 2 * H + last_in(m));
        if (len > 3 * H) {
            if (const u64 m = mask64(end - 3 * H, n); m != 0)
                return found(len - 3 * H + last_in(m));
            if (len > 4 * H) {
                // The lowest aligned address not below end - 192.
                const u8* p = align_down32(end - 3 * H + (VEC32 - 1));
                const u8* const first_step = start + STEP32;
                while (p > first_step) {
                    p -= STEP32;
                    if (any128(p, n)) {
                        const usize at = dist(start, p);
                        if (const u64 m = mask64_again(p + H, n); m != 0)
                            return found(at + H + last_in(m));
                        return found(at + last_in(mask64_again(p, n)));
                    }
                }
                if (dist(start, p) > H)
                    if (const u64 m = mask64(start + H, n); m != 0) return found(H + last_in(m));
            }
        }
    }
    if (const u64 m = mask64(start, n); m != 0) return found(last_in(m));
    return not_found();
}

#undef ZELK_AVX2

using Search = Option<usize> (*)(u8, Slice<const u8>);

// The vector forms, chosen at the first search: CPUID is read directly, so
// that this works before any constructor ran. Racing first searches store the
// same choice. The pointers are read and written with the compiler's atomic
// builtins: <atomic> would pull in C library headers.
Option<usize> memchr_first_call(u8 x, Slice<const u8> text);
Option<usize> memrchr_first_call(u8 x, Slice<const u8> text);
constinit Search MEMCHR_FORM = memchr_first_call;
constinit Search MEMRCHR_FORM = memrchr_first_call;

ZELK_COLD Option<usize> memchr_first_call(u8 x, Slice<const u8> text) {
    const Search f = avx2_usable() ? memchr_avx2_impl : memchr_vectors;
    __atomic_store_n(&MEMCHR_FORM, f, __ATOMIC_RELAXED);
    return f(x, text);
}
ZELK_COLD Option<usize> memrchr_first_call(u8 x, Slice<const u8> text) {
    const Search f = avx2_usable() ? memrchr_avx2_impl : memrchr_vectors;
    __atomic_store_n(&MEMRCHR_FORM, f, __ATOMIC_RELAXED);
    return f(x, text);
}

#endif  // __x86_64__

#endif  // ZELK_MEMCHR_VECTORS

}  // namespace

Option<usize> memchr_words(u8 x, Slice<const u8> text) {
    const usize len = text.len;
    const u8* ptr = text.ptr;
    usize offset = align_offset(ptr);
    if (offset > len) offset = len;
    for (usize i = 0; i < offset; ++i)
        if (ptr[i] == x) return found(i);
    const usize repeated = repeat_byte(x);
    while (len - offset >= 2 * USIZE_BYTES) {
        usize u = load_word(ptr + offset) ^ repeated;
        usize v = load_word(ptr + offset + USIZE_BYTES) ^ repeated;
        usize zu = zero_byte_mask(u);
        usize zv = zero_byte_mask(v);
        // The lowest flagged byte is always a real match (a flag caused by a
        // borrow sits above one), so the pair's first match is found at once.
        if (zu != 0) return found(offset + first_flagged(zu));
        if (zv != 0) return found(offset + USIZE_BYTES + first_flagged(zv));
        offset += 2 * USIZE_BYTES;
    }
    for (usize i = offset; i < len; ++i)
        if (ptr[i] == x) return found(i);
    return not_found();
}

Option<usize> memrchr_words(u8 x, Slice<const u8> text) {
    const usize len = text.len;
    const u8* ptr = text.ptr;
    // The aligned middle holds whole pairs of words; the rest is head and tail.
    usize min_aligned = align_offset(ptr);
    if (min_aligned > len) min_aligned = len;
    const usize max_aligned =
        min_aligned + (len - min_aligned) / (2 * USIZE_BYTES) * (2 * USIZE_BYTES);
    for (usize i = len; i > max_aligned; --i)
        if (ptr[i - 1] == x) return found(i - 1);
    const usize repeated = repeat_byte(x);
    usize offset = max_aligned;
    while (offset > min_aligned) {
        usize u = load_word(ptr + offset - 2 * USIZE_BYTES) ^ repeated;
        usize v = load_word(ptr + offset - USIZE_BYTES) ^ repeated;
        if (contains_zero_byte(u) || contains_zero_byte(v)) break;
        offset -= 2 * USIZE_BYTES;
    }
    for (usize i = offset; i > 0; --i)
        if (ptr[i - 1] == x) return found(i - 1);
    return not_found();
}

#if defined(__x86_64__)
bool avx2_usable() {
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    // The system must save the YMM registers (XCR0 bits 1 and 2) for a
    // program to use them.
    u32 xcr0, xcr0_hi;
    asm volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0 & 6) != 6) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX2) != 0;
}
Option<usize> memchr_sse2(u8 x, Slice<const u8> text) { return memchr_vectors(x, text); }
Option<usize> memrchr_sse2(u8 x, Slice<const u8> text) { return memrchr_vectors(x, text); }
Option<usize> memchr_avx2(u8 x, Slice<const u8> text) { return memchr_avx2_impl(x, text); }
Option<usize> memrchr_avx2(u8 x, Slice<const u8> text) { return memrchr_avx2_impl(x, text); }

// Every form searches texts of any length, so the entry points only jump.
// (GNU indirect functions would save the jump, but calls to them from inside
// the library would go through the PLT, open to interposition.)
Option<usize> memchr_aligned(u8 x, Slice<const u8> text) {
    return __atomic_load_n(&MEMCHR_FORM, __ATOMIC_RELAXED)(x, text);
}
Option<usize> memrchr(u8 x, Slice<const u8> text) {
    return __atomic_load_n(&MEMRCHR_FORM, __ATOMIC_RELAXED)(x, text);
}
#elif ZELK_MEMCHR_VECTORS
Option<usize> memchr_aligned(u8 x, Slice<const u8> text) { return memchr_vectors(x, text); }
Option<usize> memrchr(u8 x, Slice<const u8> text) { return memrchr_vectors(x, text); }
#else
Option<usize> memchr_aligned(u8 x, Slice<const u8> text) { return memchr_words(x, text); }
Option<usize> memrchr(u8 x, Slice<const u8> text) { return memrchr_words(x, text); }
#endif

}  // namespace zelk::core::slice::memchr
