// The process-wide cache of processor features that compiled programs read:
// three words, all 0 until detection has run. Afterwards bit 63 of every word
// is set and feature n is bit n of word 0 (n < 63), bit n - 63 of word 1
// (n < 126) or bit n - 126 of word 2. Racing detections store the same
// words, so plain relaxed accesses suffice.
#pragma once

#include <atomic>

#include "std_detect/src/detect/arch/aarch64.hpp"

namespace zelk::std_detect::detect::cache {

inline constexpr usize CACHE_CAPACITY = 63;
inline constexpr u64 INITIALIZED_BIT = u64{1} << 63;

ZELK_EXPORT extern constinit ::std::atomic<u64> CACHE[3];

// Detects the features, stores the cache words and returns the feature set.
ZELK_EXPORT u128 detect_and_initialize();

// The query that compiled programs carry inline.
inline bool test(u32 bit) {
    u32 word = bit < CACHE_CAPACITY ? 0 : bit < 2 * CACHE_CAPACITY ? 1 : 2;
    u32 shift = bit - word * static_cast<u32>(CACHE_CAPACITY);
    u64 v = CACHE[word].load(::std::memory_order_relaxed);
    if (v == 0) return ((detect_and_initialize() >> bit) & 1) != 0;
    return ((v >> shift) & 1) != 0;
}

inline bool is_aarch64_feature_detected(arch::aarch64::Feature f) {
    return test(static_cast<u32>(f));
}

}  // namespace zelk::std_detect::detect::cache
