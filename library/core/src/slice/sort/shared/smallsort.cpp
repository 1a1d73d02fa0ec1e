/*
 * Stops a sort by panicking when the bidirectional merge finds its two halves not consumed
 * exactly.
 */
#include "core/src/slice/sort/shared/smallsort.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::slice::sort::shared::smallsort {

void panic_on_ord_violation() {
    panicking::panic(
        "user-provided comparison function does not correctly implement a total order");
}

}  // namespace zelk::core::slice::sort::shared::smallsort
