// Capability words to feature sets: every dependency rule of the table, the
// Part's edge cases, and random words against the table written out as bits.
#include "std_detect/src/detect/os/aarch64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "std_detect/detect/feature_model.hpp"

namespace {

namespace os = zelk::std_detect::detect::os;
using zelk::std_detect::detect::arch::aarch64::Feature;
using zelk::std_detect::detect::arch::aarch64::FEATURE_COUNT;
using zelk::std_detect::detect::arch::aarch64::to_str;
using Names = std::set<std::string>;

Names names(zelk::u128 set) {
    Names out;
    for (zelk::usize i = 0; i < 128; ++i) {
        if (((set >> i) & 1) == 0) continue;
        if (i >= FEATURE_COUNT) {
            out.insert("bit " + std::to_string(i));
            continue;
        }
        zelk::Str t = to_str(static_cast<Feature>(i));
        out.insert(std::string(t.ptr, t.len));
    }
    return out;
}

Names detect(std::uint64_t h, std::uint64_t h2) {
    return names(os::aarch64::features(os::aarch64::from(os::auxvec::AuxVec{h, h2})));
}

std::uint64_t word(const std::vector<feature_model::Bit>& bits, int w) {
    std::uint64_t v = 0;
    for (auto b : bits)
        if (b.word == w) v |= std::uint64_t{1} << b.bit;
    return v;
}

// Each feature appears with exactly its bits, and goes when any one of them
// is cleared; those that need Advanced SIMD also go when half-precision
// floating point comes without half-precision SIMD.
TEST(Aarch64Features, EveryRuleNeedsExactlyItsBits) {
    for (const auto& r : feature_model::RULES) {
        if (r.needs == nullptr) continue;
        auto bits = feature_model::bits(r);
        std::uint64_t h = word(bits, 1), h2 = word(bits, 2);
        EXPECT_EQ(detect(h, h2).count(r.text), 1u) << r.text;
        for (auto b : bits) {
            std::uint64_t m = std::uint64_t{1} << b.bit;
            Names got = b.word == 1 ? detect(h & ~m, h2) : detect(h, h2 & ~m);
            EXPECT_EQ(got.count(r.text), 0u)
                << r.text << " without H" << (b.word == 2 ? "2." : "") << b.bit;
        }
        bool asimd = feature_model::needs_asimd(r);
        EXPECT_EQ(detect(h | (1u << 9), h2).count(r.text), asimd ? 0u : 1u) << r.text << " +H9";
        EXPECT_EQ(detect(h | (1u << 9) | (1u << 10), h2).count(r.text), 1u) << r.text << " +H9 H10";
    }
}

TEST(Aarch64Features, EdgeCases) {
    const std::uint64_t H0 = 1, H1 = 2, H3 = 8, H4 = 16, H9 = 1 << 9;
    struct Case {
        std::uint64_t h, h2;
        Names want;
    };
    const Case cases[] = {
        {0, 0, {}},
        // Half-precision floating point without half-precision SIMD: no neon.
        {H0 | H1 | H9, 0, {"fp", "fp16"}},
        {H0 | H1 | H9 | (1 << 3) | (1 << 5) | (1 << 6) | (1 << 22), 0, {"fp", "fp16"}},
        {H0 | H1, 0, {"fp", "neon"}},
        {H0 | H1 | H3, 0, {"fp", "neon", "aes"}},
        {H4, 0, {"pmull"}},
        {H3, 0, {}},
        // sve2-bitperm needs no sve.
        {0, (1 << 1) | (1 << 4), {"sve2-bitperm"}},
        {0, 1 << 1, {}},
        // Bits that the table does not use.
        {(1 << 2) | (1 << 11) | (std::uint64_t{0xffffffff} << 32),
         (1 << 9) | (1 << 12) | (1 << 15) | (0x1fu << 20) | (0x3u << 26) |
             (std::uint64_t{1} << 32) | (std::uint64_t{1} << 33) | (std::uint64_t{1} << 35) |
             (std::uint64_t{3} << 39) | (std::uint64_t{1} << 63),
         {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect(c.h, c.h2), c.want) << std::hex << c.h << " " << c.h2;
}

TEST(Aarch64Features, AllBitsGiveEverythingButTheUndetectedTwo) {
    Names all = detect(~std::uint64_t{0}, ~std::uint64_t{0});
    EXPECT_EQ(all.size(), FEATURE_COUNT - 2);
    EXPECT_EQ(all.count("pauth-lr"), 0u);
    EXPECT_EQ(all.count("tme"), 0u);
}

TEST(Aarch64Features, RandomWordsAgreeWithTheTable) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 3000; ++i) {
        // Dense words exercise the long conjunctions, sparse ones the short.
        std::uint64_t h = rng(), h2 = rng();
        for (int k = i % 3; k > 0; --k) {
            h &= rng() | rng();
            h2 &= rng() | rng();
        }
        if (i % 4 == 0) {
            h |= rng() | rng();
            h2 |= rng() | rng();
        }
        ASSERT_EQ(detect(h, h2), feature_model::expected(h, h2)) << std::hex << h << " " << h2;
    }
}

}  // namespace
