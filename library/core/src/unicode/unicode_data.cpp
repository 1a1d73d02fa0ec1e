#include "core/src/unicode/unicode_data.hpp"

#include "core/src/unicode/unicode_data_tables.hpp"

namespace zelk::core::unicode::unicode_data {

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

bool grapheme_extend::lookup_slow(char32_t c) {
    return skip_search(static_cast<u32>(c), SHORT_OFFSET_RUNS,
                       sizeof SHORT_OFFSET_RUNS / sizeof SHORT_OFFSET_RUNS[0], OFFSETS,
                       sizeof OFFSETS);
}

}  // namespace zelk::core::unicode::unicode_data
