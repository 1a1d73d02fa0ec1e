// The stable slice sorts (they need scratch memory from the heap) and the
// unstable ones again, so that callers find all of them here. See
// core/src/slice/sort/mod.hpp for the comparison forms.
#pragma once

#include <new>
#include <utility>

#include "alloc/src/alloc.hpp"
#include "core/src/slice/sort/mod.hpp"
#include "core/src/slice/sort/stable/mod.hpp"

namespace zelk::alloc::slice {

using core::slice::sort_unstable;
using core::slice::sort_unstable_by;
using core::slice::sort_unstable_by_key;

// A heap block of `len` elements of `size` bytes at `align`: a byte size
// beyond the layout limit is a capacity overflow, a failed allocation the
// out-of-memory path. Freed with the same arguments.
ZELK_EXPORT void* scratch_alloc(usize len, usize size, usize align);
ZELK_EXPORT void scratch_free(void* p, usize len, usize size, usize align);

// Uninitialised scratch for the stable sort; never holds live elements when
// it is freed.
template <class T>
class SortScratch {
public:
    static SortScratch with_capacity(usize len) {
        return SortScratch(static_cast<T*>(scratch_alloc(len, sizeof(T), alignof(T))), len);
    }
    SortScratch(SortScratch&& o) : ptr_(::std::exchange(o.ptr_, nullptr)), len_(o.len_) {}
    SortScratch(const SortScratch&) = delete;
    SortScratch& operator=(const SortScratch&) = delete;
    ~SortScratch() {
        if (ptr_ != nullptr) scratch_free(ptr_, len_, sizeof(T), alignof(T));
    }
    T* as_mut_ptr() { return ptr_; }

private:
    SortScratch(T* p, usize len) : ptr_(p), len_(len) {}
    T* ptr_;
    usize len_;
};

namespace detail {

// Types that cannot move by their bytes: their addresses are sorted, then
// the elements are moved into place along the cycles of the permutation.
// A panicking comparison leaves the slice as it was.
template <class T, class F>
void sort_by_addresses(T* v, usize len, F& is_less) {
    if (len < 2) return;
    SortScratch<T*> order = SortScratch<T*>::with_capacity(len);
    T** p = order.as_mut_ptr();
    for (usize i = 0; i < len; ++i) p[i] = v + i;
    auto by_value = [&is_less](T* const& a, T* const& b) -> bool { return is_less(*a, *b); };
    core::slice::sort::stable::sort<T*, SortScratch<T*>>(p, len, by_value);
    // p[i] names the element that belongs at i; placed ones point to themselves.
    for (usize i = 0; i < len; ++i) {
        if (p[i] == v + i) continue;
        T tmp(::std::move(v[i]));
        usize j = i;
        for (;;) {
            usize k = static_cast<usize>(p[j] - v);
            p[j] = v + j;
            if (k == i) {
                v[j] = ::std::move(tmp);
                break;
            }
            v[j] = ::std::move(v[k]);
            j = k;
        }
    }
}

template <class T, class F>
void sort_stable_with(T* v, usize len, F& is_less) {
    if constexpr (core::marker::IS_TRIVIALLY_RELOCATABLE<T>)
        core::slice::sort::stable::sort<T, SortScratch<T>>(v, len, is_less);
    else
        sort_by_addresses(v, len, is_less);
}

}  // namespace detail

template <class T, class F>
void sort_by(Slice<T> v, F&& compare) {
    auto is_less = core::slice::sort::make_is_less<T>(compare);
    detail::sort_stable_with(v.ptr, v.len, is_less);
}
template <class T>
void sort(Slice<T> v) {
    auto is_less = core::slice::sort::natural_is_less<T>();
    detail::sort_stable_with(v.ptr, v.len, is_less);
}
template <class T, class K>
void sort_by_key(Slice<T> v, K&& key) {
    auto is_less = core::slice::sort::key_is_less<T>(key);
    detail::sort_stable_with(v.ptr, v.len, is_less);
}

}  // namespace zelk::alloc::slice
