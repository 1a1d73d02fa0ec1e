// The exported cache: empty until the first query, then filled once from
// the process's capability words (the emulated processor's under qemu).
#include "std_detect/src/detect/cache.hpp"

#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "std_detect/detect/feature_model.hpp"
#include "support/program.hpp"

namespace {

namespace cache = zelk::std_detect::detect::cache;
using zelk::std_detect::detect::arch::aarch64::Feature;
using zelk::std_detect::detect::arch::aarch64::FEATURE_COUNT;

constexpr std::uint64_t TOP = std::uint64_t{1} << 63;

// What this process's words give, by the table written out as bits.
zelk::u128 expected_set() {
#if defined(__aarch64__)
    std::uint64_t h = getauxval(AT_HWCAP), h2 = getauxval(AT_HWCAP2);
    zelk::u128 set = 0;
    for (zelk::usize i = 0; i < FEATURE_COUNT; ++i)
        if (feature_model::available(feature_model::RULES[i], h, h2)) set |= zelk::u128{1} << i;
    return set;
#else
    return 0;
#endif
}

TEST(Cache, FilledOnceByTheFirstQuery) {
    for (auto& w : cache::CACHE) ASSERT_EQ(w.load(), 0u) << "detection ran before the first query";
    const zelk::u128 want = expected_set();
    // Concurrent first queries all see the same answer.
    std::vector<std::thread> threads;
    std::vector<int> neon(8, -1);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&, i] { neon[i] = cache::is_aarch64_feature_detected(Feature::neon); });
    for (auto& t : threads) t.join();
    for (int v : neon) EXPECT_EQ(v, static_cast<int>(want & 1));

    const std::uint64_t words[3] = {cache::CACHE[0].load(), cache::CACHE[1].load(),
                                    cache::CACHE[2].load()};
    EXPECT_EQ(words[0], (static_cast<std::uint64_t>(want) & (TOP - 1)) | TOP);
    EXPECT_EQ(words[1], (static_cast<std::uint64_t>(want >> 63) & (TOP - 1)) | TOP);
    EXPECT_EQ(words[2], TOP);
    for (zelk::usize i = 0; i < FEATURE_COUNT; ++i)
        EXPECT_EQ(cache::is_aarch64_feature_detected(static_cast<Feature>(i)),
                  ((want >> i) & 1) != 0)
            << feature_model::RULES[i].text;
    // Another detection stores the same words.
    EXPECT_TRUE(cache::detect_and_initialize() == want);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache::CACHE[i].load(), words[i]);
#if defined(__aarch64__)
    // Any AArch64 processor with a Linux kernel has floating point and
    // Advanced SIMD.
    EXPECT_TRUE(cache::is_aarch64_feature_detected(Feature::fp));
    EXPECT_TRUE(cache::is_aarch64_feature_detected(Feature::neon));
#endif
}

// The query picks the word and bit by feature number: "sve" is bit 0 of
// word 1.
TEST(Cache, QueryReadsTheRightWord) {
    (void)cache::detect_and_initialize();
    std::uint64_t saved[3];
    for (int i = 0; i < 3; ++i) saved[i] = cache::CACHE[i].load();
    cache::CACHE[0].store(TOP | (std::uint64_t{1} << 62));
    cache::CACHE[1].store(TOP | 1 | (std::uint64_t{1} << 9));
    EXPECT_TRUE(cache::is_aarch64_feature_detected(Feature::sve));
    EXPECT_TRUE(cache::is_aarch64_feature_detected(Feature::wfxt));
    EXPECT_TRUE(cache::is_aarch64_feature_detected(Feature::ssve_fp8fma));
    EXPECT_FALSE(cache::is_aarch64_feature_detected(Feature::neon));
    EXPECT_FALSE(cache::is_aarch64_feature_detected(Feature::sve2));
    EXPECT_FALSE(cache::is_aarch64_feature_detected(Feature::tme));
    for (int i = 0; i < 3; ++i) cache::CACHE[i].store(saved[i]);
}

// When getauxval gives nothing, the words come from "/proc/self/auxv": the
// same cache as without the fault.
TEST(Cache, FallsBackToProcSelfAuxv) {
    auto plain = zelk_test::run_program("features");
    zelk_test::ProgramOptions o;
    std::string shim = zelk_test::binary_dir() + "/tests/support/libzelk_faults.so";
    o.env.push_back((zelk_test::under_emulator() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") +
                    shim);
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    o.env.push_back("ZELK_FAULTS=noauxval");
    auto faulted = zelk_test::run_program("features", o);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    ASSERT_EQ(faulted.exit_code, 0) << faulted.err;
    auto words = [](const std::string& out) { return out.substr(0, out.find('\n')); };
    auto caps = [](const std::string& out) { return out.substr(out.find('\n') + 1); };
    EXPECT_EQ(caps(faulted.out), "0 0\n");  // the shim took effect
    EXPECT_EQ(words(faulted.out), words(plain.out));
#if defined(__aarch64__)
    EXPECT_NE(words(plain.out).substr(0, 16), "8000000000000000");
#else
    EXPECT_EQ(words(plain.out), "8000000000000000 8000000000000000 8000000000000000");
#endif
}

}  // namespace
