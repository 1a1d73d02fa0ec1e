/*
 * Allocates uninitialized storage for boxed values, handing a failed allocation to the error
 * handler.
 */
#include "alloc/src/boxed.hpp"

namespace zelk::alloc::boxed {

void* box_new_uninit(Layout layout) {
    if (layout.size() == 0) return layout.dangling();
    void* p = alloc::alloc(layout);
    if (p == nullptr) alloc::handle_alloc_error(layout);
    return p;
}

}  // namespace zelk::alloc::boxed
