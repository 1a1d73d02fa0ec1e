// Merging two adjacent sorted runs through scratch: the shorter run is
// copied out and merged forwards or backwards; on ties the left run's
// element comes first.
#pragma once

#include "core/src/slice/sort/shared/mod.hpp"

namespace zelk::core::slice::sort::stable::merge {

// On every exit, what is left of the run in scratch fills the gap.
template <class T>
struct MergeState {
    T* start;  // the scratch elements not yet merged
    T* end;
    T* dst;  // where they go
    ~MergeState() { copy_nonoverlapping(start, dst, static_cast<usize>(end - start)); }
};

// Merges v[0..mid] and v[mid..len]; nothing happens when either is empty or
// the scratch cannot hold the shorter one.
template <class T, class F>
void merge(T* v, usize len, T* scratch, usize scratch_len, usize mid, F& is_less) {
    if (mid == 0 || mid >= len) return;
    usize left_len = mid;
    usize right_len = len - mid;
    if (scratch_len < (left_len < right_len ? left_len : right_len)) return;
    T* v_mid = v + mid;
    T* v_end = v + len;
    if (left_len <= right_len) {
        copy_nonoverlapping(v, scratch, left_len);
        MergeState<T> s{scratch, scratch + left_len, v};
        T* right = v_mid;
        while (s.start != s.end && right != v_end) {
            bool take_left = !is_less(*right, *s.start);
            copy_nonoverlapping(select(take_left, s.start, right), s.dst);
            s.start += take_left;
            right += !take_left;
            ++s.dst;
        }
    } else {
        copy_nonoverlapping(v_mid, scratch, right_len);
        // Backwards: the gap is [left, out); the unmerged right elements fill it.
        MergeState<T> s{scratch, scratch + right_len, v_mid};
        T* out = v_end;
        while (s.dst != v && s.end != s.start) {
            bool take_left = is_less(*(s.end - 1), *(s.dst - 1));
            s.dst -= take_left;
            s.end -= !take_left;
            --out;
            copy_nonoverlapping(select(take_left, s.dst, s.end), out);
        }
    }
}

}  // namespace zelk::core::slice::sort::stable::merge
