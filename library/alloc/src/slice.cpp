/*
 * Obtains and frees raw heap blocks for sorting scratch, turning either kind of allocation failure
 * into a call that does not return.
 */
#include "alloc/src/slice.hpp"

#include "alloc/src/raw_vec/mod.hpp"

namespace zelk::alloc::slice {

void* scratch_alloc(usize len, usize size, usize align) {
    auto layout = core::alloc::Layout::array_of(size, align, len);
    if (layout.is_err()) raw_vec::capacity_overflow();
    auto p = alloc::Global::allocate(layout.value());
    if (p.is_err()) alloc::handle_alloc_error(layout.value());
    return p.value();
}

void scratch_free(void* p, usize len, usize size, usize align) {
    // The product cannot wrap, because scratch_alloc checked it for the same arguments.
    alloc::Global::deallocate(static_cast<u8*>(p),
                              core::alloc::Layout::from_size_align_unchecked(len * size, align));
}

}  // namespace zelk::alloc::slice
