// The system allocator's rules over the C library's malloc family.
#pragma once

#include "core/src/alloc/layout.hpp"

namespace zelk::std::alloc {
struct System;
}

namespace zelk::std::sys::alloc {

// The C library allocator's guaranteed alignment on this target.
inline constexpr usize MIN_ALIGN = 16;

// Whether plain malloc/calloc/realloc honour (size, align).
constexpr bool malloc_suffices(usize size, usize align) {
    return align <= MIN_ALIGN && align <= size;
}

// Copy-based reallocation for alignments that realloc cannot keep.
ZELK_EXPORT void* realloc_fallback(const std::alloc::System& alloc, void* ptr,
                                   core::alloc::Layout old, usize new_size);

ZELK_EXPORT void* aligned_malloc(core::alloc::Layout layout);

}  // namespace zelk::std::sys::alloc
