// The stable sort (driftsort): up to 20 elements by insertion, longer slices
// through `driftsort_main`, which picks the scratch (4096 bytes on the stack
// when enough, else a heap buffer from the caller's `BufT`) and runs the
// merge-tree sort, eagerly on short slices.
#pragma once

#include "core/src/slice/sort/stable/drift.hpp"

namespace zelk::core::slice::sort::stable {

inline constexpr usize MAX_FULL_ALLOC_BYTES = 8'000'000;
inline constexpr usize MAX_STACK_ARRAY_SIZE = 4096;

// max(len - len / 2, min(len, 8,000,000 / elem_size), 48) elements: up to
// 8 MB the whole length, beyond it half.
ZELK_EXPORT usize driftsort_alloc_len(usize len, usize elem_size);

// `BufT::with_capacity(n)` gives uninitialised room for n elements at
// `as_mut_ptr()`, freed when it goes.
template <class T, class BufT, class F>
void driftsort_main(T* v, usize len, F& is_less) {
    usize alloc_len = driftsort_alloc_len(len, sizeof(T));
    bool eager_sort = len <= shared::smallsort::SMALL_SORT_THRESHOLD * 2;
    constexpr usize STACK_LEN = MAX_STACK_ARRAY_SIZE / sizeof(T);
    if constexpr (STACK_LEN > 0) {
        if (alloc_len <= STACK_LEN) {
            ElemBuf<T[STACK_LEN]> stack;
            drift::sort(v, len, &(*stack.ptr())[0], STACK_LEN, eager_sort, is_less);
            return;
        }
    }
    BufT heap = BufT::with_capacity(alloc_len);
    drift::sort(v, len, heap.as_mut_ptr(), alloc_len, eager_sort, is_less);
}

template <class T, class BufT, class F>
void sort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    if (len <= shared::smallsort::INSERTION_SORT_LEN) {
        shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
        return;
    }
    driftsort_main<T, BufT>(v, len, is_less);
}

}  // namespace zelk::core::slice::sort::stable
