/*
 * Keeps the panic for an OnceCell filled during its own initialisation out of line.
 */
#include "core/src/cell/once.hpp"

namespace zelk::core::cell::once {

void panic_reentrant_init() { panicking::panic("reentrant init"); }

}  // namespace zelk::core::cell::once
