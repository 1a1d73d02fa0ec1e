/*
 * Runs feature detection and spreads the 128-bit result over three atomic words, 63 feature bits
 * in each, with the top bit marking a word as filled.
 */
#include "std_detect/src/detect/cache.hpp"

#include "std_detect/src/detect/os/aarch64.hpp"

namespace zelk::std_detect::detect::cache {

static_assert(sizeof(::std::atomic<u64>) == sizeof(u64) && ::std::atomic<u64>::is_always_lock_free,
              "compiled programs read the words as plain 64-bit integers");

constinit ::std::atomic<u64> CACHE[3] = {0, 0, 0};

u128 detect_and_initialize() {
    u128 set = os::aarch64::detect_features();
    // LOW has bits 0 to 62 set, so feature 63 is masked out of word 0 and lands in bit 0 of word
    // 1.
    constexpr u64 LOW = INITIALIZED_BIT - 1;
    CACHE[0].store((static_cast<u64>(set) & LOW) | INITIALIZED_BIT, ::std::memory_order_relaxed);
    CACHE[1].store((static_cast<u64>(set >> CACHE_CAPACITY) & LOW) | INITIALIZED_BIT,
                   ::std::memory_order_relaxed);
    CACHE[2].store((static_cast<u64>(set >> (2 * CACHE_CAPACITY)) & LOW) | INITIALIZED_BIT,
                   ::std::memory_order_relaxed);
    return set;
}

}  // namespace zelk::std_detect::detect::cache
