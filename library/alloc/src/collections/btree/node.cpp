/*
 * Turns a broken tree invariant into a panic that reports the failing check's source location.
 */
#include "alloc/src/collections/btree/node.hpp"

#include "core/src/panicking.hpp"

namespace zelk::alloc::collections::btree::node {

void invariant_failed(Str message, const core::panic::Location& loc) {
    core::panicking::panic(message, loc);
}

}  // namespace zelk::alloc::collections::btree::node
