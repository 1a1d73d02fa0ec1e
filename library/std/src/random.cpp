/*
 * Fills the caller's slice through the Linux `getrandom` wrapper, keeping no state.
 */
#include "std/src/random.hpp"

#include "std/src/sys/random/linux.hpp"

namespace zelk::std::random {

void DefaultRandomSource::fill_bytes(Slice<u8> bytes) {
    sys::random::linux::getrandom(bytes, false);
}

}  // namespace zelk::std::random
