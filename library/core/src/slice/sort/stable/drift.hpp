// The stable sort's run scan and merge tree: existing runs are found (or,
// lazily, short stretches left unsorted as logical runs), and runs are merged
// along the powersort merge tree; unsorted runs meet in scratch-sized pieces
// that one quicksort sorts later.
#pragma once

#include <bit>

#include "core/src/slice/sort/stable/merge.hpp"
#include "core/src/slice/sort/stable/quicksort.hpp"

namespace zelk::core::slice::sort::stable::drift {

// A length and a sorted bit: length * 2 + sorted.
class DriftsortRun {
public:
    static DriftsortRun new_sorted(usize len) { return DriftsortRun(len * 2 + 1); }
    static DriftsortRun new_unsorted(usize len) { return DriftsortRun(len * 2); }
    usize len() const { return raw_ >> 1; }
    bool sorted() const { return (raw_ & 1) != 0; }
    DriftsortRun() = default;

private:
    explicit DriftsortRun(usize raw) : raw_(raw) {}
    usize raw_ = 0;
};

inline constexpr usize MAX_RUNS = 66;

// ⌈2^62 / n⌉: maps positions to [0, 2^62] for the depth computation.
inline u64 merge_tree_scale_factor(usize n) { return ((u64{1} << 62) + n - 1) / n; }

// The depth of the merge-tree node between runs [left, mid) and [mid, right).
inline u8 merge_tree_depth(usize left, usize mid, usize right, u64 scale_factor) {
    u64 x = static_cast<u64>(left + mid) * scale_factor;
    u64 y = static_cast<u64>(mid + right) * scale_factor;
    return static_cast<u8>(::std::countl_zero(x ^ y));
}

// ≈ sqrt(n): (2^s + n / 2^s) / 2 with s = ⌈⌊log2 n⌋ / 2⌉.
inline usize sqrt_approx(usize n) {
    usize ilog = ilog2(n | 1);
    usize shift = (1 + ilog) / 2;
    return ((usize{1} << shift) + (n >> shift)) >> 1;
}

template <class T, class F>
void stable_quicksort(T* v, usize len, T* scratch, usize scratch_len, F& is_less) {
    quicksort::quicksort(v, len, scratch, scratch_len, recursion_limit(len),
                         static_cast<const T*>(nullptr), is_less);
}

template <class T, class F>
DriftsortRun create_run(T* v, usize len, T* scratch, usize scratch_len, usize min_good_run_len,
                        bool eager_sort, F& is_less) {
    if (len >= min_good_run_len) {
        Run run = find_existing_run(v, len, is_less);
        if (run.len >= min_good_run_len) {
            if (run.was_reversed) reverse(v, run.len);
            return DriftsortRun::new_sorted(run.len);
        }
    }
    if (eager_sort) {
        usize n = len < quicksort::SMALL_SORT_THRESHOLD ? len : quicksort::SMALL_SORT_THRESHOLD;
        stable_quicksort(v, n, scratch, scratch_len, is_less);
        return DriftsortRun::new_sorted(n);
    }
    return DriftsortRun::new_unsorted(len < min_good_run_len ? len : min_good_run_len);
}

// Two unsorted runs that fit the scratch together stay one unsorted run;
// otherwise both are sorted and merged.
template <class T, class F>
DriftsortRun logical_merge(T* v, usize len, T* scratch, usize scratch_len, DriftsortRun left,
                           DriftsortRun right, F& is_less) {
    bool fits = len <= scratch_len;
    if (fits && !left.sorted() && !right.sorted()) return DriftsortRun::new_unsorted(len);
    usize mid = left.len();
    if (!left.sorted()) stable_quicksort(v, mid, scratch, scratch_len, is_less);
    if (!right.sorted()) stable_quicksort(v + mid, len - mid, scratch, scratch_len, is_less);
    merge::merge(v, len, scratch, scratch_len, mid, is_less);
    return DriftsortRun::new_sorted(len);
}

template <class T, class F>
void sort(T* v, usize len, T* scratch, usize scratch_len, bool eager_sort, F& is_less) {
    if (len < 2) return;
    u64 scale_factor = merge_tree_scale_factor(len);
    usize min_good_run_len;
    if (len <= 4096) {
        usize half = len - len / 2;
        min_good_run_len = half < 64 ? half : 64;
    } else {
        min_good_run_len = sqrt_approx(len);
    }

    DriftsortRun run_storage[MAX_RUNS];
    u8 depth_storage[MAX_RUNS];
    usize stack_len = 0;
    usize scan_idx = 0;
    DriftsortRun prev_run = DriftsortRun::new_sorted(0);
    for (;;) {
        DriftsortRun next_run;
        u8 desired_depth;
        if (scan_idx < len) {
            next_run = create_run(v + scan_idx, len - scan_idx, scratch, scratch_len,
                                  min_good_run_len, eager_sort, is_less);
            desired_depth = merge_tree_depth(scan_idx - prev_run.len(), scan_idx,
                                             scan_idx + next_run.len(), scale_factor);
        } else {
            next_run = DriftsortRun::new_sorted(0);
            desired_depth = 0;
        }
        // The depths above the bottom entry increase strictly: at most one
        // entry per depth below 64, so the stack never holds more than 66.
        while (stack_len > 1 && depth_storage[stack_len - 1] >= desired_depth) {
            DriftsortRun left = run_storage[stack_len - 1];
            usize merged_len = left.len() + prev_run.len();
            usize merge_start = scan_idx - merged_len;
            prev_run = logical_merge(v + merge_start, merged_len, scratch, scratch_len, left,
                                     prev_run, is_less);
            --stack_len;
        }
        run_storage[stack_len] = prev_run;
        depth_storage[stack_len] = desired_depth;
        ++stack_len;
        if (scan_idx >= len) break;
        scan_idx += next_run.len();
        prev_run = next_run;
    }
    if (!prev_run.sorted()) stable_quicksort(v, len, scratch, scratch_len, is_less);
}

}  // namespace zelk::core::slice::sort::stable::drift

namespace zelk::core::slice::sort::stable {
template <class T, class F>
void drift_sort(T* v, usize len, T* scratch, usize scratch_len, bool eager_sort, F& is_less) {
    drift::sort(v, len, scratch, scratch_len, eager_sort, is_less);
}
}  // namespace zelk::core::slice::sort::stable
