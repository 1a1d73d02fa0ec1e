// Small sorts for slices of up to 32 elements: insertion sort, the stable
// 4- and 8-element networks and the general small sort, which sorts both
// halves into scratch and merges them back from both ends at once.
#pragma once

#include "core/src/slice/sort/shared/mod.hpp"

namespace zelk::core::slice::sort::shared::smallsort {

inline constexpr usize SMALL_SORT_THRESHOLD = 32;
inline constexpr usize SMALL_SORT_GENERAL_SCRATCH_LEN = SMALL_SORT_THRESHOLD + 16;
// Below this length both sorts only insertion-sort.
inline constexpr usize INSERTION_SORT_LEN = 20;

// "user-provided comparison function does not correctly implement a total order".
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_on_ord_violation();

// On every exit, the element held aside goes into the hole it left.
template <class T>
struct Hole {
    const T* src;
    T* dst;
    ~Hole() { copy_nonoverlapping(src, dst); }
};

// Sorts v[0..=i] given that v[0..i] is sorted.
template <class T, class F>
void insert_tail(T* v, T* tail, F& is_less) {
    T* sift = tail - 1;
    if (!is_less(*tail, *sift)) return;
    ElemBuf<T> tmp;
    copy_nonoverlapping(tail, tmp.ptr());
    Hole<T> hole{tmp.ptr(), tail};
    for (;;) {
        copy_nonoverlapping(sift, hole.dst);
        hole.dst = sift;
        if (sift == v) break;
        --sift;
        if (!is_less(*tmp.ptr(), *sift)) break;
    }
}

// Sorts v[0..len] given that v[0..offset] is sorted (offset >= 1).
template <class T, class F>
void insertion_sort_shift_left(T* v, usize len, usize offset, F& is_less) {
    for (usize i = offset; i < len; ++i) insert_tail(v, v + i, is_less);
}

// Sorts 4 elements of `src` stably into `dst`.
template <class T, class F>
void sort4_stable(const T* v, T* dst, F& is_less) {
    bool c1 = is_less(v[1], v[0]);
    bool c2 = is_less(v[3], v[2]);
    const T* a = v + c1;
    const T* b = v + !c1;
    const T* c = v + 2 + c2;
    const T* d = v + 2 + !c2;
    bool c3 = is_less(*c, *a);
    bool c4 = is_less(*d, *b);
    const T* min = select(c3, c, a);
    const T* max = select(c4, b, d);
    const T* unknown_left = select(c3, a, select(c4, c, b));
    const T* unknown_right = select(c4, d, select(c3, b, c));
    bool c5 = is_less(*unknown_right, *unknown_left);
    const T* lo = select(c5, unknown_right, unknown_left);
    const T* hi = select(c5, unknown_left, unknown_right);
    copy_nonoverlapping(min, dst);
    copy_nonoverlapping(lo, dst + 1);
    copy_nonoverlapping(hi, dst + 2);
    copy_nonoverlapping(max, dst + 3);
}

// Merges the sorted halves src[0..len/2] and src[len/2..len] into `dst`,
// from the front and the back at once; equal elements keep their order.
// A comparison that is not a total order leaves a side not consumed exactly,
// which is reported.
template <class T, class F>
void bidirectional_merge(const T* src, usize len, T* dst, F& is_less) {
    usize len_div_2 = len / 2;
    const T* left = src;
    const T* right = src + len_div_2;
    T* out = dst;
    const T* left_rev = src + len_div_2 - 1;
    const T* right_rev = src + len - 1;
    T* out_rev = dst + len - 1;
    for (usize i = 0; i < len_div_2; ++i) {
        bool take_right = is_less(*right, *left);
        copy_nonoverlapping(select(take_right, right, left), out);
        right += take_right;
        left += !take_right;
        ++out;

        bool take_left = is_less(*right_rev, *left_rev);
        copy_nonoverlapping(select(take_left, left_rev, right_rev), out_rev);
        left_rev -= take_left;
        right_rev -= !take_left;
        --out_rev;
    }
    const T* left_end = left_rev + 1;
    const T* right_end = right_rev + 1;
    if (len % 2 != 0) {
        bool left_nonempty = left < left_end;
        copy_nonoverlapping(select(left_nonempty, left, right), out);
        left += left_nonempty;
        right += !left_nonempty;
    }
    if (!(left == left_end && right == right_end)) [[unlikely]]
        panic_on_ord_violation();
}

// Sorts 8 elements of `v` stably into `dst`, through 8 elements of `scratch`.
template <class T, class F>
void sort8_stable(const T* v, T* dst, T* scratch, F& is_less) {
    sort4_stable(v, scratch, is_less);
    sort4_stable(v + 4, scratch + 4, is_less);
    bidirectional_merge(scratch, 8, dst, is_less);
}

// While the merge writes the slice, all elements are in the scratch: on a
// panic they go back, so the slice stays a permutation.
template <class T>
struct CopyBack {
    const T* src;
    T* dst;
    usize len;
    ~CopyBack() {
        if (src != nullptr) copy_nonoverlapping(src, dst, len);
    }
};

// Stable; `scratch` holds at least len + 16 elements, len <= 32.
template <class T, class F>
void small_sort_general_with_scratch(T* v, usize len, T* scratch, F& is_less) {
    if (len < 2) return;
    usize len_div_2 = len / 2;
    usize presorted_len;
    if (sizeof(T) <= 16 && len >= 16) {
        sort8_stable(v, scratch, scratch + len, is_less);
        sort8_stable(v + len_div_2, scratch + len_div_2, scratch + len + 8, is_less);
        presorted_len = 8;
    } else if (len >= 8) {
        sort4_stable(v, scratch, is_less);
        sort4_stable(v + len_div_2, scratch + len_div_2, is_less);
        presorted_len = 4;
    } else {
        copy_nonoverlapping(v, scratch);
        copy_nonoverlapping(v + len_div_2, scratch + len_div_2);
        presorted_len = 1;
    }
    // The slice is untouched until the merge: a panic before it leaves it whole.
    for (usize offset : {usize{0}, len_div_2}) {
        const T* src = v + offset;
        T* dst = scratch + offset;
        usize desired_len = offset == 0 ? len_div_2 : len - len_div_2;
        for (usize i = presorted_len; i < desired_len; ++i) {
            copy_nonoverlapping(src + i, dst + i);
            insert_tail(dst, dst + i, is_less);
        }
    }
    CopyBack<T> guard{scratch, v, len};
    bidirectional_merge(scratch, len, v, is_less);
    guard.src = nullptr;
}

}  // namespace zelk::core::slice::sort::shared::smallsort
