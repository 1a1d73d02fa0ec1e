// What both sorts share: moving elements by their bytes, run detection and
// the recursion limit. The sorts move elements the way compiled code does, by
// copying their bytes; only types that allow it (core::marker) come here.
#pragma once

#include <bit>
#include <new>
#include <utility>

#include "core/src/marker.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::slice::sort {

// Room for one element outside the slice.
template <class T>
struct ElemBuf {
    alignas(T) unsigned char bytes[sizeof(T)];
    T* ptr() { return ::std::launder(reinterpret_cast<T*>(bytes)); }
};

template <class T>
inline void copy_nonoverlapping(const T* src, T* dst, usize n = 1) {
    __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
}
// Bytes for the types that allow it, moves for the others.
template <class T>
inline void swap_elems(T* a, T* b) {
    if constexpr (!marker::IS_TRIVIALLY_RELOCATABLE<T>) {
        using ::std::swap;
        swap(*a, *b);
        return;
    }
    ElemBuf<T> tmp;
    copy_nonoverlapping(a, tmp.ptr());
    __builtin_memmove(static_cast<void*>(a), static_cast<const void*>(b), sizeof(T));
    copy_nonoverlapping(tmp.ptr(), b);
}
template <class T>
void reverse(T* v, usize len) {
    for (usize i = 0, j = len; i + 1 < j; ++i) swap_elems(v + i, v + --j);
}

// `cond ? a : b` computed with a mask: compilers turn a plain conditional
// into a branch, which mispredicts half the time on random input.
template <class T>
inline T* select(bool cond, T* a, T* b) {
    auto ia = reinterpret_cast<::std::uintptr_t>(a);
    auto ib = reinterpret_cast<::std::uintptr_t>(b);
    ::std::uintptr_t mask = -static_cast<::std::uintptr_t>(cond);
    return reinterpret_cast<T*>(ib ^ ((ia ^ ib) & mask));
}

inline usize ilog2(usize n) {
    return 63 - static_cast<usize>(::std::countl_zero(static_cast<u64>(n)));
}

// Imbalanced partitions allowed before a sort falls back to its worst-case bound.
inline u32 recursion_limit(usize len) { return 2 * static_cast<u32>(ilog2(len | 1)); }

struct Run {
    usize len;
    bool was_reversed;  // strictly descending, and reversed by the caller
};

// The longest prefix that is non-descending, or strictly descending.
template <class T, class F>
Run find_existing_run(const T* v, usize len, F& is_less) {
    if (len < 2) return {len, false};
    usize run_len = 2;
    bool strictly_descending = is_less(v[1], v[0]);
    if (strictly_descending) {
        while (run_len < len && is_less(v[run_len], v[run_len - 1])) ++run_len;
    } else {
        while (run_len < len && !is_less(v[run_len], v[run_len - 1])) ++run_len;
    }
    return {run_len, strictly_descending};
}

}  // namespace zelk::core::slice::sort
