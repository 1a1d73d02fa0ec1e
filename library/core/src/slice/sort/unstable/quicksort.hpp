// The introspective quicksort of the unstable sort: an in-place partition
// that moves elements around one gap, equal partitions for runs of equal
// keys, heapsort when the partitions keep coming out imbalanced.
#pragma once

#include "core/src/slice/sort/shared/pivot.hpp"
#include "core/src/slice/sort/shared/smallsort.hpp"
#include "core/src/slice/sort/unstable/heapsort.hpp"

namespace zelk::core::slice::sort::unstable::quicksort {

using shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN;
using shared::smallsort::SMALL_SORT_THRESHOLD;

// On every exit the element held aside fills the gap.
template <class T>
struct Gap {
    T* pos;
    const T* value;
    ~Gap() { copy_nonoverlapping(value, pos); }
};

// Moves the elements of v[0..len] for which is_lt(x, pivot) holds to the
// front, in one pass without branches on the comparison: the element at the
// front of the not-less side moves into a gap that walks up the slice.
// Returns their count.
template <class T, class F>
usize partition_lomuto_cyclic(T* v, usize len, const T& pivot, F& is_lt) {
    if (len == 0) return 0;
    ElemBuf<T> tmp;
    copy_nonoverlapping(v, tmp.ptr());
    Gap<T> gap{v, tmp.ptr()};
    usize num_lt = 0;
    T* right = v + 1;
    T* end = v + len;
    while (right < end) {
        bool right_is_lt = is_lt(*right, pivot);
        T* left = v + num_lt;
        __builtin_memmove(static_cast<void*>(gap.pos), static_cast<const void*>(left), sizeof(T));
        copy_nonoverlapping(right, left);
        gap.pos = right;
        num_lt += right_is_lt;
        ++right;
    }
    bool tmp_is_lt = is_lt(*tmp.ptr(), pivot);
    T* left = v + num_lt;
    __builtin_memmove(static_cast<void*>(gap.pos), static_cast<const void*>(left), sizeof(T));
    gap.pos = left;
    return num_lt + tmp_is_lt;
}

// Partitions around v[pivot]: the pivot goes to the front, the rest is
// partitioned, and the pivot goes between the sides. Returns its index.
template <class T, class F>
usize partition(T* v, usize len, usize pivot, F& is_lt) {
    swap_elems(v, v + pivot);
    usize num_lt = partition_lomuto_cyclic(v + 1, len - 1, *v, is_lt);
    swap_elems(v, v + num_lt);
    return num_lt;
}

template <class T, class F>
void small_sort(T* v, usize len, F& is_less) {
    if constexpr (sizeof(T) * SMALL_SORT_GENERAL_SCRATCH_LEN <= 4096) {
        ElemBuf<T[SMALL_SORT_GENERAL_SCRATCH_LEN]> scratch;
        shared::smallsort::small_sort_general_with_scratch(v, len, &(*scratch.ptr())[0], is_less);
    } else {
        // Large elements: no stack scratch, insertion sort.
        if (len >= 2) shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
    }
}

template <class T, class F>
void quicksort(T* v, usize len, const T* ancestor_pivot, u32 limit, F& is_less) {
    for (;;) {
        if (len <= SMALL_SORT_THRESHOLD) {
            small_sort(v, len, is_less);
            return;
        }
        if (limit == 0) {
            heapsort::heapsort(v, len, is_less);
            return;
        }
        --limit;
        usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);
        // All elements here are >= the ancestor pivot; a pivot equal to it
        // means a run of equal keys, which goes left and is done.
        if (ancestor_pivot != nullptr && !is_less(*ancestor_pivot, v[pivot_pos])) {
            auto is_le = [&](const T& a, const T& b) { return !is_less(b, a); };
            usize num_le = partition(v, len, pivot_pos, is_le);
            v += num_le + 1;
            len -= num_le + 1;
            ancestor_pivot = nullptr;
            continue;
        }
        usize num_lt = partition(v, len, pivot_pos, is_less);
        quicksort(v, num_lt, ancestor_pivot, limit, is_less);
        ancestor_pivot = v + num_lt;
        v += num_lt + 1;
        len -= num_lt + 1;
    }
}

}  // namespace zelk::core::slice::sort::unstable::quicksort
