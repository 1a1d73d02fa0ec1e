// The pivot: the median of three candidates at 0, 4/8 and 7/8 of the slice,
// each replaced by a recursive pseudo-median of its own window on long slices.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::slice::sort::shared::pivot {

inline constexpr usize PSEUDO_MEDIAN_REC_THRESHOLD = 64;

template <class T, class F>
const T* median3(const T* a, const T* b, const T* c, F& is_less) {
    bool x = is_less(*a, *b);
    bool y = is_less(*a, *c);
    if (x == y) {
        bool z = is_less(*b, *c);
        return z != x ? c : b;
    }
    return a;
}

template <class T, class F>
const T* median3_rec(const T* a, const T* b, const T* c, usize n, F& is_less) {
    if (n * 8 >= PSEUDO_MEDIAN_REC_THRESHOLD) {
        usize n8 = n / 8;
        a = median3_rec(a, a + n8 * 4, a + n8 * 7, n8, is_less);
        b = median3_rec(b, b + n8 * 4, b + n8 * 7, n8, is_less);
        c = median3_rec(c, c + n8 * 4, c + n8 * 7, n8, is_less);
    }
    return median3(a, b, c, is_less);
}

// The index of the pivot of a slice of at least 8 elements.
template <class T, class F>
usize choose_pivot(const T* v, usize len, F& is_less) {
    usize len_div_8 = len / 8;
    const T* a = v;
    const T* b = v + len_div_8 * 4;
    const T* c = v + len_div_8 * 7;
    const T* m = len < PSEUDO_MEDIAN_REC_THRESHOLD ? median3(a, b, c, is_less)
                                                   : median3_rec(a, b, c, len_div_8, is_less);
    return static_cast<usize>(m - v);
}

}  // namespace zelk::core::slice::sort::shared::pivot
