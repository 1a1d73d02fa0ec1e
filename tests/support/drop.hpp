// A value whose drop can panic, for the owners that must drop it exactly once
// and still free what they hold.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "core/src/panicking.hpp"
#include "support/panic.hpp"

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

// An owner built and dropped by `drop`, holding `values` values that count
// into the given counter, one of whose drops panics.
struct OwnerCase {
    const char* owner;
    std::function<void(int* drops)> drop;
    int values = 1;
};

// Each owner's drop panics with the value's message and drops every value
// exactly once.
inline void expect_each_value_dropped_once(std::initializer_list<OwnerCase> cases) {
    for (const auto& c : cases) {
        int drops = 0;
        auto caught = catch_panic([&] { c.drop(&drops); });
        ASSERT_TRUE(caught.has_value()) << c.owner;
        EXPECT_EQ(caught->message, "drop panicked") << c.owner;
        EXPECT_EQ(drops, c.values) << c.owner;
    }
}

}  // namespace zelk_test
