// The stable quicksort: partitions through scratch, so that both sides keep
// their input order, and takes equal keys out in one equal partition.
#pragma once

#include "core/src/slice/sort/shared/pivot.hpp"
#include "core/src/slice/sort/shared/smallsort.hpp"

namespace zelk::core::slice::sort::stable {
template <class T, class F>
void drift_sort(T* v, usize len, T* scratch, usize scratch_len, bool eager_sort, F& is_less);
}

namespace zelk::core::slice::sort::stable::quicksort {

using shared::smallsort::SMALL_SORT_THRESHOLD;

// Elements for which is_left(x, pivot) go to the front, the others behind
// them, each side in input order; v[pivot_pos] goes left when
// `pivot_goes_left`, without a comparison. `pivot` is a copy of its bytes,
// which the stores into scratch cannot alias. Returns the front count. The
// slice is only read until every element is in the scratch.
template <class T, class F>
usize stable_partition(T* v, usize len, T* scratch, usize pivot_pos, const T& pivot,
                       bool pivot_goes_left, F& is_left) {
    T* scratch_rev = scratch + len;
    usize num_left = 0;
    auto step = [&](T* elem, bool towards_left) {
        --scratch_rev;
        T* dst = select(towards_left, scratch, scratch_rev);
        copy_nonoverlapping(elem, dst + num_left);
        num_left += towards_left;
    };
    T* scan = v;
    for (T* end = v + pivot_pos; scan < end; ++scan) step(scan, is_left(*scan, pivot));
    step(scan++, pivot_goes_left);
    for (T* end = v + len; scan < end; ++scan) step(scan, is_left(*scan, pivot));
    copy_nonoverlapping(scratch, v, num_left);
    // The right side was written from the back: copy it back reversed.
    T* right = v + num_left;
    for (usize i = 0, n = len - num_left; i < n; ++i)
        copy_nonoverlapping(scratch + len - 1 - i, right + i);
    return num_left;
}

template <class T, class F>
void small_sort(T* v, usize len, T* scratch, F& is_less) {
    shared::smallsort::small_sort_general_with_scratch(v, len, scratch, is_less);
}

// `scratch` holds at least max(len, 48) elements.
template <class T, class F>
void quicksort(T* v, usize len, T* scratch, usize scratch_len, u32 limit,
               const T* left_ancestor_pivot, F& is_less) {
    for (;;) {
        if (len <= SMALL_SORT_THRESHOLD) {
            small_sort(v, len, scratch, is_less);
            return;
        }
        if (limit == 0) {
            drift_sort(v, len, scratch, scratch_len, true, is_less);
            return;
        }
        --limit;
        usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);
        // The pivot moves during the partition: compare against its bytes.
        ElemBuf<T> pivot_copy;
        copy_nonoverlapping(v + pivot_pos, pivot_copy.ptr());
        const T* pivot = pivot_copy.ptr();

        bool equal_partition =
            left_ancestor_pivot != nullptr && !is_less(*left_ancestor_pivot, *pivot);
        usize mid = 0;
        if (!equal_partition) {
            mid = stable_partition(v, len, scratch, pivot_pos, *pivot, false, is_less);
            equal_partition = mid == 0;
        }
        if (equal_partition) {
            // Nothing moved above (no element was below the pivot), so
            // pivot_pos still names it.
            auto is_le = [&](const T& a, const T& b) { return !is_less(b, a); };
            usize mid_eq = stable_partition(v, len, scratch, pivot_pos, *pivot, true, is_le);
            v += mid_eq;
            len -= mid_eq;
            left_ancestor_pivot = nullptr;
            continue;
        }
        quicksort(v + mid, len - mid, scratch, scratch_len, limit, pivot, is_less);
        len = mid;
    }
}

}  // namespace zelk::core::slice::sort::stable::quicksort
