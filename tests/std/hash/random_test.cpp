// `RandomState`: fresh keys per thread (and process), the first key counting
// up between states of one thread, and a Debug form that shows no keys.
#include "std/src/hash/random.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/format_to_string.hpp"
#include "support/program.hpp"

namespace {

using zelk::std::hash::RandomState;

TEST(RandomState, FirstKeyCountsUpWithinAThread) {
    RandomState a = RandomState::new_(), b = RandomState::new_(), c = RandomState::new_();
    EXPECT_EQ(b.k0(), a.k0() + 1);
    EXPECT_EQ(c.k0(), a.k0() + 2);
    EXPECT_EQ(a.k1(), b.k1());
    EXPECT_EQ(a.k1(), c.k1());
}

TEST(RandomState, EachThreadDrawsItsOwnKeys) {
    std::vector<std::pair<zelk::u64, zelk::u64>> keys(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            RandomState s = RandomState::new_();
            keys[i] = {s.k0(), s.k1()};
        });
    for (auto& t : threads) t.join();
    std::set<zelk::u64> second;
    for (auto& k : keys) second.insert(k.second);
    // The second key never counts, so equal ones would mean shared draws.
    EXPECT_EQ(second.size(), 8u);
}

TEST(RandomState, EachProcessDrawsItsOwnKeys) {
    auto a = zelk_test::run_program("random", {.args = {"r", "r"}});
    auto b = zelk_test::run_program("random", {.args = {"r", "r"}});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(a.out.size(), 66u);
    EXPECT_NE(a.out.substr(16, 16), b.out.substr(16, 16));
}

TEST(RandomState, DebugShowsNoKeys) {
    RandomState s = RandomState::new_();
    EXPECT_EQ(zelk_test::format(zelk::core::fmt::format_args<"{:?}">(s)), "RandomState { .. }");
    EXPECT_EQ(zelk_test::format(zelk::core::fmt::format_args<"{:#?}">(s)), "RandomState { .. }");
}

}  // namespace
