// Byte search. On x86-64 and AArch64 it compares 16-byte vectors (SSE2 and
// NEON, which every such target has), and on x86-64 32-byte vectors where the
// processor and the system support AVX2 (chosen once, at the first search);
// elsewhere it reads two aligned 8-byte words per step, each tested for the
// byte with the zero-byte trick. All forms give the same results; the word
// form is built and tested everywhere.
#pragma once

#include "core/src/option.hpp"

namespace zelk::core::slice::memchr {

inline constexpr usize USIZE_BYTES = sizeof(usize);
inline constexpr usize LO_USIZE = 0x0101010101010101;
inline constexpr usize HI_USIZE = 0x8080808080808080;

// Whether some byte of `x` is 0. A false positive is impossible; the test
// may flag extra bytes only above a real zero byte.
constexpr bool contains_zero_byte(usize x) { return ((x - LO_USIZE) & ~x & HI_USIZE) != 0; }

constexpr usize repeat_byte(u8 b) { return static_cast<usize>(b) * LO_USIZE; }

inline Option<usize> memchr_naive(u8 x, Slice<const u8> text) {
    for (usize i = 0; i < text.len; ++i)
        if (text.ptr[i] == x) return Option<usize>(i);
    return None;
}

inline Option<usize> memrchr_naive(u8 x, Slice<const u8> text) {
    for (usize i = text.len; i > 0; --i)
        if (text.ptr[i - 1] == x) return Option<usize>(i - 1);
    return None;
}

// The first index of `x`: single bytes up to an 8-byte boundary, then two
// words per step while 16 bytes remain, then single bytes.
ZELK_EXPORT Option<usize> memchr_words(u8 x, Slice<const u8> text);

// The last index of `x` by words: the mirror image, from the end downwards.
ZELK_EXPORT Option<usize> memrchr_words(u8 x, Slice<const u8> text);

// The first index of `x`, by vectors where the target has them, else
// `memchr_words`. Never reads outside `text`.
ZELK_EXPORT Option<usize> memchr_aligned(u8 x, Slice<const u8> text);

// The last index of `x`, by vectors where the target has them, else
// `memrchr_words`. Never reads outside `text`.
ZELK_EXPORT Option<usize> memrchr(u8 x, Slice<const u8> text);

#if defined(__x86_64__)
// Whether the processor has AVX2 and the system saves its registers.
ZELK_EXPORT bool avx2_usable();

// Each x86-64 form on its own, for texts of any length (the entry points
// above pick one): 16-byte vectors, and 32-byte ones, which only a caller
// that saw `avx2_usable()` may use.
ZELK_EXPORT Option<usize> memchr_sse2(u8 x, Slice<const u8> text);
ZELK_EXPORT Option<usize> memrchr_sse2(u8 x, Slice<const u8> text);
ZELK_EXPORT Option<usize> memchr_avx2(u8 x, Slice<const u8> text);
ZELK_EXPORT Option<usize> memrchr_avx2(u8 x, Slice<const u8> text);
#endif

// Short texts are searched byte by byte, longer ones by `memchr_aligned`.
inline Option<usize> memchr(u8 x, Slice<const u8> text) {
    if (text.len < 2 * USIZE_BYTES) return memchr_naive(x, text);
    return memchr_aligned(x, text);
}

}  // namespace zelk::core::slice::memchr
