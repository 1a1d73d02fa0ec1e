/*
 * Traps to end the process when a reference count overflows.
 */
#include "alloc/src/sync.hpp"

namespace zelk::alloc::sync {

void refcount_overflow() { __builtin_trap(); }

}  // namespace zelk::alloc::sync
