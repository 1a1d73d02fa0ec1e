/*
 * Sizes the stable sort's scratch, in elements, from slice length and element size.
 */
#include "core/src/slice/sort/stable/mod.hpp"

#include "core/src/slice/sort/shared/smallsort.hpp"

namespace zelk::core::slice::sort::stable {

usize driftsort_alloc_len(usize len, usize elem_size) {
    usize max_full = MAX_FULL_ALLOC_BYTES / elem_size;
    // Half is the least that works: a merge copies out the shorter run, at most len / 2 elements.
    usize n = len - len / 2;
    usize full = len < max_full ? len : max_full;
    if (full > n) n = full;
    if (n < shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN)
        n = shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN;
    return n;
}

}  // namespace zelk::core::slice::sort::stable
