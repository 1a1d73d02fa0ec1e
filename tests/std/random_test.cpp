#include "std/src/random.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two fills of the same buffer agree nowhere near everywhere, and an empty
// one returns.
TEST(DefaultRandomSource, FillsTheWholeSlice) {
    zelk::std::random::DefaultRandomSource src;
    std::vector<unsigned char> a(4096, 0), b(4096, 0);
    src.fill_bytes({a.data(), a.size()});
    src.fill_bytes({b.data(), b.size()});
    size_t same = 0, zero_tail = 0;
    for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
    while (zero_tail < a.size() && a[a.size() - 1 - zero_tail] == 0) ++zero_tail;
    EXPECT_LT(same, 100u);
    EXPECT_LT(zero_tail, 4u);
    src.fill_bytes({nullptr, 0});
}

}  // namespace
