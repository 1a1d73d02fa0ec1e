// Dropping values in place. A drop may panic: the owner has given the values
// up before it calls these, and the remaining values of a run are still
// dropped while that panic unwinds, so that none is dropped twice or leaked.
#pragma once

#include <type_traits>

#include "core/src/panicking.hpp"

namespace zelk::core::ptr {

namespace detail {

// Drops p[0..n) on the way out of a frame that a panic is already
// unwinding. Another panic cannot unwind through that frame: it is caught
// here and ends the process as a panic in a destructor during cleanup.
template <class T>
ZELK_COLD void drop_rest_in_cleanup(T* p, usize n) {
    Slice<T> rest{p, n};
    void* exception = __zelkc::__zelk_try(
        [](void* d) {
            auto* s = static_cast<Slice<T>*>(d);
            while (s->len != 0) {
                T* e = s->ptr++;
                --s->len;
                e->~T();
            }
        },
        &rest);
    if (exception != nullptr) panicking::panic_in_cleanup();
}

}  // namespace detail

// Drops p[0..n) in order.
template <class T>
void drop_in_place(T* p, usize n) {
    if constexpr (::std::is_trivially_destructible_v<T>) {
        (void)p;
        (void)n;
    } else if constexpr (::std::is_nothrow_destructible_v<T>) {
        for (usize i = 0; i < n; ++i) p[i].~T();
    } else {
        struct Rest {
            T* p;
            usize n;
            ~Rest() {
                if (n != 0) detail::drop_rest_in_cleanup(p, n);
            }
        } rest{p, n};
        while (rest.n != 0) {
            T* e = rest.p++;
            --rest.n;
            e->~T();
        }
    }
}

}  // namespace zelk::core::ptr
