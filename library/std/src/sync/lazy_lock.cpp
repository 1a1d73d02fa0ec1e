/*
 * Keeps the panic for a poisoned `LazyLock` out of the template code.
 */
#include "std/src/sync/lazy_lock.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std::sync::lazy_lock {

void panic_poisoned() { core::panicking::panic("LazyLock instance has previously been poisoned"); }

}  // namespace zelk::std::sync::lazy_lock
