// The unstable sort (ipnsort): a slice that is one run is done after the run
// check (a strictly descending one reversed); any other goes to the
// introspective quicksort.
#pragma once

#include "core/src/slice/sort/unstable/quicksort.hpp"

namespace zelk::core::slice::sort::unstable {

template <class T, class F>
void ipnsort(T* v, usize len, F& is_less) {
    Run run = find_existing_run(v, len, is_less);
    if (run.len == len) {
        if (run.was_reversed) reverse(v, len);
        return;
    }
    quicksort::quicksort(v, len, static_cast<const T*>(nullptr), recursion_limit(len), is_less);
}

template <class T, class F>
void sort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    if (len <= shared::smallsort::INSERTION_SORT_LEN) {
        shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
        return;
    }
    ipnsort(v, len, is_less);
}

}  // namespace zelk::core::slice::sort::unstable
