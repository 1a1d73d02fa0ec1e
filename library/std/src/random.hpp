// The default random source: the kernel's random bytes, waiting once for the
// entropy pool to be seeded.
#pragma once

#include "core/src/random.hpp"

namespace zelk::std::random {

struct DefaultRandomSource {
    ZELK_EXPORT void fill_bytes(Slice<u8> bytes);
};
static_assert(core::random::RandomSource<DefaultRandomSource>);

}  // namespace zelk::std::random
