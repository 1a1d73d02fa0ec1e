// The slice sorts of the library, for C++ callers. The comparison is either
// an `is_less(a, b)` predicate or a three-way comparison (anything whose
// result compares with 0, as `<=>` gives); `sort_*` without one use `<`, the
// `_by_key` forms compare the keys with `<`. The stable sorts, which need
// scratch memory, are the heap layer's (alloc/src/slice.hpp).
//
// Types that cannot move by their bytes take a slower path that only swaps
// them, with the same guarantees.
#pragma once

#include <concepts>
#include <type_traits>

#include "core/src/slice/sort/shared/mod.hpp"
#include "core/src/slice/sort/unstable/mod.hpp"

namespace zelk::core::slice::sort {

// The "a < b" predicate of a comparison of either kind.
template <class T, class F>
auto make_is_less(F& compare) {
    return [&compare](const T& a, const T& b) -> bool {
        if constexpr (::std::same_as<::std::decay_t<decltype(compare(a, b))>, bool>)
            return compare(a, b);
        else
            return compare(a, b) < 0;
    };
}

// `<` of the elements, and `<` of their keys.
template <class T>
auto natural_is_less() {
    return [](const T& a, const T& b) -> bool { return a < b; };
}
template <class T, class K>
auto key_is_less(K& key) {
    return [&key](const T& a, const T& b) -> bool { return key(a) < key(b); };
}

namespace by_swaps {

// Partitions around v[pivot] by swaps: elements below it first, then the
// pivot, then the rest. Returns the pivot's index.
template <class T, class F>
usize partition(T* v, usize len, usize pivot, F& is_less) {
    swap_elems(v, v + pivot);
    usize store = 1;
    for (usize i = 1; i < len; ++i) {
        if (is_less(v[i], v[0])) {
            if (i != store) swap_elems(v + i, v + store);
            ++store;
        }
    }
    swap_elems(v, v + store - 1);
    return store - 1;
}

template <class T, class F>
void insertion_sort(T* v, usize len, F& is_less) {
    for (usize i = 1; i < len; ++i)
        for (usize j = i; j > 0 && is_less(v[j], v[j - 1]); --j) swap_elems(v + j, v + j - 1);
}

template <class T, class F>
void quicksort(T* v, usize len, u32 limit, F& is_less) {
    while (len > shared::smallsort::INSERTION_SORT_LEN) {
        if (limit == 0) {
            unstable::heapsort::heapsort(v, len, is_less);
            return;
        }
        --limit;
        usize mid = partition(v, len, shared::pivot::choose_pivot(v, len, is_less), is_less);
        // Recurse into the shorter side, loop on the longer one.
        if (mid < len - mid) {
            quicksort(v, mid, limit, is_less);
            v += mid + 1;
            len -= mid + 1;
        } else {
            quicksort(v + mid + 1, len - mid - 1, limit, is_less);
            len = mid;
        }
    }
    insertion_sort(v, len, is_less);
}

template <class T, class F>
void sort_unstable(T* v, usize len, F& is_less) {
    if (len < 2) return;
    Run run = find_existing_run(v, len, is_less);
    if (run.len == len) {
        if (run.was_reversed) reverse(v, len);
        return;
    }
    quicksort(v, len, recursion_limit(len), is_less);
}

}  // namespace by_swaps

template <class T, class F>
void sort_unstable_with(T* v, usize len, F& is_less) {
    if constexpr (marker::IS_TRIVIALLY_RELOCATABLE<T>)
        unstable::sort(v, len, is_less);
    else
        by_swaps::sort_unstable(v, len, is_less);
}

}  // namespace zelk::core::slice::sort

namespace zelk::core::slice {

template <class T, class F>
void sort_unstable_by(Slice<T> v, F&& compare) {
    auto is_less = sort::make_is_less<T>(compare);
    sort::sort_unstable_with(v.ptr, v.len, is_less);
}
template <class T>
void sort_unstable(Slice<T> v) {
    auto is_less = sort::natural_is_less<T>();
    sort::sort_unstable_with(v.ptr, v.len, is_less);
}
template <class T, class K>
void sort_unstable_by_key(Slice<T> v, K&& key) {
    auto is_less = sort::key_is_less<T>(key);
    sort::sort_unstable_with(v.ptr, v.len, is_less);
}

}  // namespace zelk::core::slice
