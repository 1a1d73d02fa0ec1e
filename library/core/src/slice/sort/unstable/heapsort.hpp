// The worst-case fallback of the unstable quicksort: in-place heapsort.
#pragma once

#include "core/src/slice/sort/shared/mod.hpp"

namespace zelk::core::slice::sort::unstable::heapsort {

template <class T, class F>
void sift_down(T* v, usize len, usize node, F& is_less) {
    for (;;) {
        usize child = 2 * node + 1;
        if (child >= len) break;
        if (child + 1 < len) child += is_less(v[child], v[child + 1]);
        if (!is_less(v[node], v[child])) break;
        swap_elems(v + node, v + child);
        node = child;
    }
}

// Builds a max-heap, then moves the maximum to the end one by one.
template <class T, class F>
void heapsort(T* v, usize len, F& is_less) {
    for (usize i = len + len / 2; i-- > 0;) {
        usize sift_idx;
        if (i >= len) {
            sift_idx = i - len;
        } else {
            swap_elems(v, v + i);
            sift_idx = 0;
        }
        sift_down(v, i < len ? i : len, sift_idx, is_less);
    }
}

}  // namespace zelk::core::slice::sort::unstable::heapsort
