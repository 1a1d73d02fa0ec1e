// Character properties answered from generated tables (Unicode 17.0).
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::unicode::unicode_data {

// Membership in a run-length table: `short_offset_runs` holds, per group of
// runs, the code point where the next group starts (low 21 bits) and the
// group's first index into `offsets` (high 11 bits); `offsets` holds the
// lengths of alternating runs of non-members and members.
ZELK_EXPORT bool skip_search(u32 c, const u32* short_offset_runs, usize n_runs, const u8* offsets,
                             usize n_offsets);

namespace grapheme_extend {
// The caller has checked c >= U+0300 (no extender lies below it).
ZELK_EXPORT bool lookup_slow(char32_t c);
inline bool lookup(char32_t c) { return static_cast<u32>(c) >= 0x300 && lookup_slow(c); }
}  // namespace grapheme_extend

}  // namespace zelk::core::unicode::unicode_data

namespace zelk::core::unicode {
namespace grapheme_extend = unicode_data::grapheme_extend;
}  // namespace zelk::core::unicode
