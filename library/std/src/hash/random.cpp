/*
 * Builds hasher seeds from thread-local keys: the first call on a thread fills them, and each call
 * returns the current pair before advancing it.
 */
#include "std/src/hash/random.hpp"

#include "core/src/fmt/builders.hpp"
#include "std/src/sys/random/linux.hpp"

namespace zelk::std::hash::random {

namespace {

struct ThreadKeys {
    bool drawn;
    u64 k0, k1;
};
constinit thread_local ThreadKeys KEYS{false, 0, 0};

}  // namespace

RandomState RandomState::new_() {
    ThreadKeys& keys = KEYS;
    if (!keys.drawn) {
        sys::random::linux::RandomKeys k = sys::random::linux::hashmap_random_keys();
        keys = ThreadKeys{true, k.k0, k.k1};
    }
    RandomState s(keys.k0, keys.k1);
    // Pairs (5, 9), (6, 9) and so on follow; being unsigned, the key wraps at its maximum.
    keys.k0 += 1;
    return s;
}

core::fmt::Result fmt_debug(const RandomState&, core::fmt::Formatter& f) {
    return f.debug_struct("RandomState").finish_non_exhaustive();
}

}  // namespace zelk::std::hash::random
