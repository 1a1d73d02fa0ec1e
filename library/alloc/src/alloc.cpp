/*
 * Resizes heap blocks for `Global` and ends the program when memory runs out. Both grow calls
 * share `grow_impl`; blocks keep their place in `realloc` when the alignment is unchanged, and
 * otherwise are allocated anew, copied and released. A failed resize returns an error without
 * releasing the old block, so the caller still owns it.
 */
#include "alloc/src/alloc.hpp"

namespace zelk::alloc::alloc {

void handle_alloc_error(Layout layout) {
    __zelkc::__zelk_alloc_error_handler(layout.size(), layout.align());
}

void handle_alloc_error_::ct_error() { core::panicking::panic("allocation failed"); }

Global::Ptr Global::grow_impl(u8* p, Layout old, Layout new_layout, bool zeroed) {
    // An empty block has only a dangling pointer, which must not reach `realloc`.
    if (old.size() == 0) return allocate_impl(new_layout, zeroed);
    u8* out;
    if (old.align() == new_layout.align()) {
        out = static_cast<u8*>(realloc(p, old, new_layout.size()));
        if (out == nullptr) return Err(AllocError{});
    } else {
        auto fresh = allocate_impl(new_layout, false);
        if (fresh.is_err()) return fresh;
        out = fresh.value();
        __builtin_memcpy(out, p, old.size());
        dealloc(p, old);
    }
    // Only the added tail is cleared: growing 8 bytes to 32 zeroes bytes 8 to 31.
    if (zeroed) __builtin_memset(out + old.size(), 0, new_layout.size() - old.size());
    return Ok(out);
}

Global::Ptr Global::grow(u8* p, Layout old, Layout new_layout) {
    return grow_impl(p, old, new_layout, false);
}

Global::Ptr Global::grow_zeroed(u8* p, Layout old, Layout new_layout) {
    return grow_impl(p, old, new_layout, true);
}

Global::Ptr Global::shrink(u8* p, Layout old, Layout new_layout) {
    if (new_layout.size() == 0) {
        deallocate(p, old);
        return Ok(static_cast<u8*>(new_layout.dangling()));
    }
    if (old.align() == new_layout.align()) {
        void* out = realloc(p, old, new_layout.size());
        if (out == nullptr) return Err(AllocError{});
        return Ok(static_cast<u8*>(out));
    }
    auto fresh = allocate_impl(new_layout, false);
    if (fresh.is_err()) return fresh;
    // Copies the new, smaller size, as `old.size()` bytes could overrun the fresh block.
    __builtin_memcpy(fresh.value(), p, new_layout.size());
    deallocate(p, old);
    return fresh;
}

}  // namespace zelk::alloc::alloc
