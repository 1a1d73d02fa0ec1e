// The heap layer's view of the allocator: the fixed-name entry points that
// generated code calls, the `Global` handle that every container uses, and
// the out-of-memory exit that follows a failed allocation.
#pragma once

#include "core/src/alloc/layout.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::__zelkc {
// Each forwards to the default implementation; a program may interpose its own.
extern "C" {
ZELK_EXPORT void* __zelk_alloc(usize size, usize align);
ZELK_EXPORT void __zelk_dealloc(void* ptr, usize size, usize align);
ZELK_EXPORT void* __zelk_realloc(void* ptr, usize old_size, usize align, usize new_size);
ZELK_EXPORT void* __zelk_alloc_zeroed(usize size, usize align);
[[noreturn]] ZELK_EXPORT void __zelk_alloc_error_handler(usize size, usize align);
// Called before every allocation so that the entry points are always linked.
ZELK_EXPORT void __zelk_no_alloc_shim_is_unstable_v2();
// The heap layer's own error handler for programs without the OS layer.
[[noreturn]] ZELK_EXPORT void __rdl_alloc_error_handler(usize size, usize align);
}
}  // namespace zelk::__zelkc

namespace zelk::alloc::alloc {

using core::alloc::AllocError;
using core::alloc::Layout;

// Raw forms: non-zero sizes only; null on failure.
inline void* alloc(Layout l) {
    __zelkc::__zelk_no_alloc_shim_is_unstable_v2();
    return __zelkc::__zelk_alloc(l.size(), l.align());
}
inline void* alloc_zeroed(Layout l) {
    __zelkc::__zelk_no_alloc_shim_is_unstable_v2();
    return __zelkc::__zelk_alloc_zeroed(l.size(), l.align());
}
inline void dealloc(void* p, Layout l) { __zelkc::__zelk_dealloc(p, l.size(), l.align()); }
inline void* realloc(void* p, Layout l, usize new_size) {
    return __zelkc::__zelk_realloc(p, l.size(), l.align(), new_size);
}

// Never returns: reports the failed request and aborts the process.
[[noreturn]] ZELK_EXPORT ZELK_COLD void handle_alloc_error(Layout layout);

namespace handle_alloc_error_ {
// The compile-time-evaluation counterpart of `handle_alloc_error`.
[[noreturn]] ZELK_EXPORT ZELK_COLD void ct_error();
}  // namespace handle_alloc_error_

// The heap layer's allocator handle. Empty requests never reach the entry
// points: they get a dangling pointer equal to the alignment.
struct Global {
    using Ptr = Result<u8*, AllocError>;

    static Ptr allocate(Layout l) { return allocate_impl(l, false); }
    static Ptr allocate_zeroed(Layout l) { return allocate_impl(l, true); }
    static void deallocate(u8* p, Layout l) {
        if (l.size() != 0) dealloc(p, l);
    }
    // `new_layout` has the same alignment as `old` unless the caller moves
    // the block, and its size is at least `old.size()` (grow) or at most it (shrink).
    ZELK_EXPORT static Ptr grow(u8* p, Layout old, Layout new_layout);
    ZELK_EXPORT static Ptr grow_zeroed(u8* p, Layout old, Layout new_layout);
    ZELK_EXPORT static Ptr shrink(u8* p, Layout old, Layout new_layout);

private:
    static Ptr allocate_impl(Layout l, bool zeroed) {
        if (l.size() == 0) return Ok(static_cast<u8*>(l.dangling()));
        void* p = zeroed ? alloc_zeroed(l) : alloc(l);
        if (p == nullptr) return Err(AllocError{});
        return Ok(static_cast<u8*>(p));
    }
    static Ptr grow_impl(u8* p, Layout old, Layout new_layout, bool zeroed);
};

}  // namespace zelk::alloc::alloc
