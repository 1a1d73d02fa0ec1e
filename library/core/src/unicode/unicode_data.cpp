/*
 * Answers character properties and case mappings by searching static tables. Two routines serve
 * the properties: one adds up run lengths, the other picks a bit out of a 64-bit word, and thin
 * wrappers bind them to each property's tables. Case mapping works separately, with a binary
 * search over ranges and then over single entries; a character found in neither maps to itself. No
 * state is kept between calls.
 */
#include "core/src/unicode/unicode_data.hpp"

#include <bit>

namespace zelk::core::unicode::unicode_data {

// Sums run lengths from the start of c's group until they pass c. Odd indexes into `offsets` are
// member runs, counted over the whole array and not per group, so the parity of the index reached
// is the answer. With base 0, idx 0 and lengths 5, 3 and one more, c = 6 passes the 5, stops at
// index 1 and is a member.
bool skip_search(u32 c, const u32* runs, usize n_runs, const u8* offsets, usize n_offsets) {
    // First header whose code point is above c (by the low 21 bits only).
    usize lo = 0, hi = n_runs;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if ((runs[mid] << 11) <= (c << 11))
            lo = mid + 1;
        else
            hi = mid;
    }
    usize last = lo;
    // c is at or past the last header's code point, where the table ends; an empty table also
    // leaves here, before `runs[last]` is read.
    if (last >= n_runs) return false;
    usize idx = runs[last] >> 21;
    usize end = last + 1 < n_runs ? runs[last + 1] >> 21 : n_offsets;
    u32 base = last > 0 ? runs[last - 1] & 0x1FFFFF : 0;
    u32 total = c - base, sum = 0;
    // A group's last run reaches the next group: its length is never needed.
    for (usize k = idx; k + 1 < end; ++k) {
        sum += offsets[k];
        if (sum > total) break;
        ++idx;
    }
    return idx % 2 == 1;
}

bool bitset_search(u32 c, const u8* chunks_map, usize n_chunks_map, const u8 (*index_chunks)[16],
                   const u64* canonical, usize n_canonical, const u8 (*mapping)[2]) {
    // For example, 0x4D0 is in block 1, word 3 of its chunk, bit 16.
    usize block = c >> 10;
    if (block >= n_chunks_map) return false;
    usize number = index_chunks[chunks_map[block]][(c >> 6) & 15];
    u64 word;
    if (number < n_canonical) {
        word = canonical[number];
    } else {
        const u8* m = mapping[number - n_canonical];
        word = canonical[m[0]];
        // Inverting comes before the shift so that the bits a right shift vacates stay 0. A second
        // byte of 0xC4 inverts, then shifts right by 4.
        if (m[1] & 0x40) word = ~word;
        unsigned q = m[1] & 0x3F;
        word = (m[1] & 0x80) != 0 ? word >> q : ::std::rotl(word, static_cast<int>(q));
    }
    return (word >> (c & 63) & 1) != 0;
}

namespace {

template <usize R, usize O>
bool skip(char32_t c, const u32 (&runs)[R], const u8 (&offsets)[O]) {
    return skip_search(static_cast<u32>(c), runs, R, offsets, O);
}

template <usize M, usize I, usize C, usize P>
bool bitset(char32_t c, const u8 (&map)[M], const u8 (&index)[I][16], const u64 (&canonical)[C],
            const u8 (&mapping)[P][2]) {
    return bitset_search(static_cast<u32>(c), map, M, index, canonical, C, mapping);
}

}  // namespace

bool alphabetic::lookup_slow(char32_t c) {
    return skip(c, alphabetic::SHORT_OFFSET_RUNS, alphabetic::OFFSETS);
}
bool case_ignorable::lookup_slow(char32_t c) {
    return skip(c, case_ignorable::SHORT_OFFSET_RUNS, case_ignorable::OFFSETS);
}
bool grapheme_extend::lookup_slow(char32_t c) {
    return skip(c, grapheme_extend::SHORT_OFFSET_RUNS, grapheme_extend::OFFSETS);
}
bool n::lookup_slow(char32_t c) { return skip(c, n::SHORT_OFFSET_RUNS, n::OFFSETS); }
bool lt::lookup_slow(char32_t c) { return skip(c, lt::SHORT_OFFSET_RUNS, lt::OFFSETS); }

bool lowercase::lookup(char32_t c) {
    return static_cast<u32>(c) >= 0xAA &&
           bitset(c, lowercase::BITSET_CHUNKS_MAP, lowercase::BITSET_INDEX_CHUNKS,
                  lowercase::BITSET_CANONICAL, lowercase::BITSET_MAPPING);
}
bool uppercase::lookup(char32_t c) {
    return static_cast<u32>(c) >= 0xC0 &&
           bitset(c, uppercase::BITSET_CHUNKS_MAP, uppercase::BITSET_INDEX_CHUNKS,
                  uppercase::BITSET_CANONICAL, uppercase::BITSET_MAPPING);
}

namespace conversions {

// Both searches need their arrays sorted by code unit. Only the nearest range is tried, so ranges
// must not overlap.
Lookup lookup(char32_t c, const CaseTable& table) {
    u32 v = static_cast<u32>(c);
    if (v >= 0x20000) return {false, {}};
    const CasePlane& plane = table.planes[v >> 16];
    const u32 high = v & ~u32{0xFFFF};
    const u16 unit = static_cast<u16>(v);
    // The last range whose first unit is at or below `unit`.
    usize lo = 0, hi = plane.n_ranges;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if (plane.ranges[mid].first <= unit)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > 0) {
        const CaseRange& r = plane.ranges[lo - 1];
        u32 off = static_cast<u32>(unit - r.first);
        // A range covers extra + 1 units, and flag bit 0 limits it to even offsets: from first =
        // 0x100, 0x102 can map but 0x103 cannot. The sum is cut to 16 bits, so it wraps within the
        // plane, which `high` then restores.
        if (off <= r.extra && ((r.flags & 1) == 0 || off % 2 == 0))
            return {true, {static_cast<char32_t>(high | static_cast<u16>(unit + r.delta)), 0, 0}};
    }
    lo = 0, hi = plane.n_multi;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        u16 code = plane.multi[mid].code;
        if (code == unit) {
            const u16* to = plane.multi[mid].to;
            CaseChars out{};
            // Unused slots must stay 0 without the plane bits, or in plane 1 they would read as
            // U+10000.
            for (int k = 0; k < 3; ++k)
                out.c[k] = to[k] != 0 ? static_cast<char32_t>(high | to[k]) : 0;
            return {true, out};
        }
        if (code < unit)
            lo = mid + 1;
        else
            hi = mid;
    }
    return {false, {}};
}

CaseChars to_lower(char32_t c) {
    if (static_cast<u32>(c) < 0xC0)
        return {static_cast<u32>(c) - 'A' < 26 ? static_cast<char32_t>(c | 0x20) : c, 0, 0};
    Lookup l = lookup(c, LOWERCASE_TABLE);
    return l.found ? l.chars : CaseChars{c, 0, 0};
}

CaseChars to_upper(char32_t c) {
    // The shortcut stops at U+00B4 because U+00B5 has an uppercase form outside Latin-1, U+039C.
    if (static_cast<u32>(c) <= 0xB4)
        return {static_cast<u32>(c) - 'a' < 26 ? static_cast<char32_t>(c & ~0x20u) : c, 0, 0};
    Lookup l = lookup(c, UPPERCASE_TABLE);
    return l.found ? l.chars : CaseChars{c, 0, 0};
}

// A miss here means "same as uppercase", so a character whose titlecase is itself but whose
// uppercase differs, such as U+01C5, needs its own titlecase entry.
CaseChars to_title(char32_t c) {
    if (static_cast<u32>(c) <= 0xB4) return to_upper(c);
    Lookup l = lookup(c, TITLECASE_TABLE);
    if (l.found) return l.chars;
    return to_upper(c);
}

}  // namespace conversions

}  // namespace zelk::core::unicode::unicode_data
