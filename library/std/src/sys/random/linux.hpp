// Random bytes from the kernel: `getrandom` while it works, degrading step by
// step (no insecure flag, no system call at all) and remembering what failed;
// then "/dev/urandom", after waiting once for "/dev/random" to become
// readable unless the caller accepts an uninitialised entropy pool. Every
// unrecoverable failure panics: random data has no substitute.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::sys::random::linux {

// Fills all of `bytes`. `insecure`: may come from the pool before it has
// been seeded (hash keys), so it never blocks at boot.
ZELK_EXPORT void getrandom(Slice<u8> bytes, bool insecure);

struct RandomKeys {
    u64 k0, k1;
};
// Two keys from 16 insecure bytes.
ZELK_EXPORT RandomKeys hashmap_random_keys();

}  // namespace zelk::std::sys::random::linux
