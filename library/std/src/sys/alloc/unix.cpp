/*
 * Backs requests that plain malloc cannot serve at the right alignment: posix_memalign gives the
 * first block, and growing or shrinking is done by allocating, copying and freeing.
 */
#include "std/src/sys/alloc/unix.hpp"

#include <stdlib.h>
#include <string.h>

#include "std/src/alloc.hpp"

namespace zelk::std::sys::alloc {

void* aligned_malloc(core::alloc::Layout layout) {
    // posix_memalign rejects alignments below the size of a pointer.
    usize align = layout.align() < sizeof(void*) ? sizeof(void*) : layout.align();
    void* p = nullptr;
    if (::posix_memalign(&p, align, layout.size()) != 0) return nullptr;
    return p;
}

void* realloc_fallback(const std::alloc::System& a, void* ptr, core::alloc::Layout old,
                       usize new_size) {
    auto new_layout = core::alloc::Layout::from_size_align_unchecked(new_size, old.align());
    void* fresh = a.alloc(new_layout);
    // A failed allocation leaves ptr untouched and still owned by the caller.
    if (fresh == nullptr) return nullptr;
    ::memcpy(fresh, ptr, old.size() < new_size ? old.size() : new_size);
    a.dealloc(ptr, old);
    return fresh;
}

}  // namespace zelk::std::sys::alloc
