/*
 * Ends a relock whose count already stands at the u32 maximum, 4294967295.
 */
#include "std/src/sync/reentrant_lock.hpp"

#include "core/src/panicking.hpp"

namespace zelk::std::sync::reentrant_lock {

void lock_count_overflow() {
    core::option::expect_failed("lock count overflow in reentrant mutex");
}

}  // namespace zelk::std::sync::reentrant_lock
