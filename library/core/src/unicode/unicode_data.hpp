// Character properties and case mappings answered from generated tables
// (Unicode 17.0). The `lookup_slow` forms and the bitset lookups assume the
// caller's fast path for ASCII and the low range; the functions of
// `core::unicode` below add it.
#pragma once

#include "core/src/prelude.hpp"
#include "core/src/unicode/unicode_data_tables.hpp"

namespace zelk::core::unicode::unicode_data {

// Membership in a run-length table: `short_offset_runs` holds, per group of
// runs, the code point where the next group starts (low 21 bits) and the
// group's first index into `offsets` (high 11 bits); `offsets` holds the
// lengths of alternating runs of non-members and members.
ZELK_EXPORT bool skip_search(u32 c, const u32* short_offset_runs, usize n_runs, const u8* offsets,
                             usize n_offsets);

// Membership in a two-level bitset: the chunk of `c`'s 1024-code-point
// block, the word number of its group of 64, then a canonical word or one
// derived from it. False beyond the blocks the chunk map covers.
ZELK_EXPORT bool bitset_search(u32 c, const u8* chunks_map, usize n_chunks_map,
                               const u8 (*index_chunks)[16], const u64* canonical,
                               usize n_canonical, const u8 (*mapping)[2]);

namespace alphabetic {
// The caller has answered ASCII (no other code point below U+00AA is alphabetic).
ZELK_EXPORT bool lookup_slow(char32_t c);
}  // namespace alphabetic
namespace case_ignorable {
// The caller has answered below U+00A8.
ZELK_EXPORT bool lookup_slow(char32_t c);
}  // namespace case_ignorable
namespace grapheme_extend {
// The caller has checked c >= U+0300 (no extender lies below it).
ZELK_EXPORT bool lookup_slow(char32_t c);
inline bool lookup(char32_t c) { return static_cast<u32>(c) >= 0x300 && lookup_slow(c); }
}  // namespace grapheme_extend
namespace n {
// Numeric (general category N); the caller has answered ASCII.
ZELK_EXPORT bool lookup_slow(char32_t c);
}  // namespace n
namespace lt {
// Titlecase letters; the caller has answered below U+01C5.
ZELK_EXPORT bool lookup_slow(char32_t c);
}  // namespace lt
namespace lowercase {
// False below U+00AA (the caller answers ASCII) and beyond the table.
ZELK_EXPORT bool lookup(char32_t c);
}  // namespace lowercase
namespace uppercase {
// False below U+00C0 (the caller answers ASCII) and beyond the table.
ZELK_EXPORT bool lookup(char32_t c);
}  // namespace uppercase
namespace white_space {
// Every code point: the few outside the map's two ranges directly.
inline bool lookup(char32_t c) {
    u32 v = static_cast<u32>(c);
    switch (v >> 8) {
        case 0x00:
            return (WHITESPACE_MAP[v & 0xFF] & 1) != 0;
        case 0x16:
            return v == 0x1680;
        case 0x20:
            return (WHITESPACE_MAP[v & 0xFF] & 2) != 0;
        case 0x30:
            return v == 0x3000;
        default:
            return false;
    }
}
}  // namespace white_space

namespace conversions {
// One to three characters; the unused ones are 0.
struct CaseChars {
    char32_t c[3];
    friend constexpr bool operator==(const CaseChars&, const CaseChars&) = default;
};
// The mapping of `c` in `table`, found = false when it has none (then `c`
// maps to itself).
struct Lookup {
    bool found;
    CaseChars chars;
};
ZELK_EXPORT Lookup lookup(char32_t c, const CaseTable& table);
// A-Z below U+00C0, else the lowercase table, else `c`.
ZELK_EXPORT CaseChars to_lower(char32_t c);
// a-z up to U+00B4, else the uppercase table, else `c`.
ZELK_EXPORT CaseChars to_upper(char32_t c);
// As `to_upper` up to U+00B4, else the titlecase table, then the uppercase
// table, else `c`.
ZELK_EXPORT CaseChars to_title(char32_t c);
}  // namespace conversions

}  // namespace zelk::core::unicode::unicode_data

namespace zelk::core::unicode {
namespace grapheme_extend = unicode_data::grapheme_extend;
namespace conversions = unicode_data::conversions;

// The properties with the callers' fast paths.
inline bool is_alphabetic(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v < 0x80) return ((v | 0x20) - 'a') < 26;
    return v >= 0xAA && unicode_data::alphabetic::lookup_slow(c);
}
inline bool is_lowercase(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v < 0x80) return v - 'a' < 26;
    return unicode_data::lowercase::lookup(c);
}
inline bool is_uppercase(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v < 0x80) return v - 'A' < 26;
    return unicode_data::uppercase::lookup(c);
}
inline bool is_titlecase(char32_t c) {
    return static_cast<u32>(c) >= 0x1C5 && unicode_data::lt::lookup_slow(c);
}
inline bool is_cased(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v < 0x80) return ((v | 0x20) - 'a') < 26;
    return unicode_data::lowercase::lookup(c) || unicode_data::uppercase::lookup(c) ||
           is_titlecase(c);
}
inline bool is_case_ignorable(char32_t c) {
    u32 v = static_cast<u32>(c);
    // Nothing from U+0080 to U+00A7 is case-ignorable.
    if (v < 0xA8) return v == '\'' || v == '.' || v == ':' || v == '^' || v == '`';
    return unicode_data::case_ignorable::lookup_slow(c);
}
inline bool is_white_space(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v <= 0x20) return v == 0x20 || (v >= 0x09 && v <= 0x0D);
    return unicode_data::white_space::lookup(c);
}
inline bool is_numeric(char32_t c) {
    u32 v = static_cast<u32>(c);
    if (v < 0x80) return v - '0' < 10;
    return unicode_data::n::lookup_slow(c);
}
}  // namespace zelk::core::unicode
