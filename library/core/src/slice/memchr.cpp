#include "core/src/slice/memchr.hpp"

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

}  // namespace

Option<usize> memchr_aligned(u8 x, Slice<const u8> text) {
    const usize len = text.len;
    const u8* ptr = text.ptr;
    usize offset = align_offset(ptr);
    if (offset > len) offset = len;
    for (usize i = 0; i < offset; ++i)
        if (ptr[i] == x) return Option<usize>(i);
    const usize repeated = repeat_byte(x);
    while (len - offset >= 2 * USIZE_BYTES) {
        usize u = load_word(ptr + offset) ^ repeated;
        usize v = load_word(ptr + offset + USIZE_BYTES) ^ repeated;
        usize zu = zero_byte_mask(u);
        usize zv = zero_byte_mask(v);
        // The lowest flagged byte is always a real match (a flag caused by a
        // borrow sits above one), so the pair's first match is found at once.
        if (zu != 0) return Option<usize>(offset + first_flagged(zu));
        if (zv != 0) return Option<usize>(offset + USIZE_BYTES + first_flagged(zv));
        offset += 2 * USIZE_BYTES;
    }
    for (usize i = offset; i < len; ++i)
        if (ptr[i] == x) return Option<usize>(i);
    return None;
}

Option<usize> memrchr(u8 x, Slice<const u8> text) {
    const usize len = text.len;
    const u8* ptr = text.ptr;
    // The aligned middle holds whole pairs of words; the rest is head and tail.
    usize min_aligned = align_offset(ptr);
    if (min_aligned > len) min_aligned = len;
    const usize max_aligned =
        min_aligned + (len - min_aligned) / (2 * USIZE_BYTES) * (2 * USIZE_BYTES);
    for (usize i = len; i > max_aligned; --i)
        if (ptr[i - 1] == x) return Option<usize>(i - 1);
    const usize repeated = repeat_byte(x);
    usize offset = max_aligned;
    while (offset > min_aligned) {
        usize u = load_word(ptr + offset - 2 * USIZE_BYTES) ^ repeated;
        usize v = load_word(ptr + offset - USIZE_BYTES) ^ repeated;
        if (contains_zero_byte(u) || contains_zero_byte(v)) break;
        offset -= 2 * USIZE_BYTES;
    }
    for (usize i = offset; i > 0; --i)
        if (ptr[i - 1] == x) return Option<usize>(i - 1);
    return None;
}

}  // namespace zelk::core::slice::memchr
