// A value whose drop can panic, for the owners that must drop it exactly once
// and still free what they hold.
#pragma once

#include <utility>

#include "core/src/panicking.hpp"

namespace zelk_test {

// Counts its drops in `*drops`; panics with "drop panicked" when `panics`.
// A moved-from value is no longer counted.
struct PanickyDrop {
    int* drops;
    bool panics;

    PanickyDrop(int* d, bool p) : drops(d), panics(p) {}
    PanickyDrop(PanickyDrop&& o) : drops(std::exchange(o.drops, nullptr)), panics(o.panics) {}
    PanickyDrop& operator=(PanickyDrop&&) = delete;
    ~PanickyDrop() noexcept(false) {
        if (drops == nullptr) return;
        ++*drops;
        if (panics) zelk::core::panicking::panic("drop panicked");
    }
};

}  // namespace zelk_test
