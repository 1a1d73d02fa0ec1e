// An in-place heap sort for the readers' tables (symbols, line sequences,
// address ranges): no allocation and O(n log n) on any input, which matters
// for tables read from untrusted files. The library's unstable sort can take
// its place once it exists.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::backtrace {

template <class T, class Less>
void heap_sort(Slice<T> v, Less less) {
    auto sift = [&](usize root, usize end) {
        while (true) {
            usize child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && less(v.ptr[child], v.ptr[child + 1])) ++child;
            if (!less(v.ptr[root], v.ptr[child])) return;
            T t = v.ptr[root];
            v.ptr[root] = v.ptr[child];
            v.ptr[child] = t;
            root = child;
        }
    };
    for (usize i = v.len / 2; i > 0; --i) sift(i - 1, v.len);
    for (usize end = v.len; end > 1; --end) {
        T t = v.ptr[0];
        v.ptr[0] = v.ptr[end - 1];
        v.ptr[end - 1] = t;
        sift(0, end - 1);
    }
}

}  // namespace zelk::backtrace
