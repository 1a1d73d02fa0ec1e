/*
 * Keeps the panic that LazyCell raises on a poisoned cell out of line.
 */
#include "core/src/cell/lazy.hpp"

namespace zelk::core::cell::lazy {

void panic_poisoned() { panicking::panic("LazyCell instance has previously been poisoned"); }

}  // namespace zelk::core::cell::lazy
