// The generated constant tables against their definitions, computed here in
// another way: long double for the normalised powers, big integers for the
// exact ones.

#include <cmath>
#include <string>

#include "core/src/num/imp/bignum.hpp"
#include "core/src/num/imp/dec2flt/table.hpp"
#include "core/src/num/imp/flt2dec/strategy/dragon.hpp"
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"
#include "gtest/gtest.h"

namespace {

namespace imp = zelk::core::num::imp;
using Big = imp::bignum::Big32x40;

// f × 2^e against 10^k: the entries are rounded to 64 bits.
TEST(Tables, CachedPowersOfTen) {
    namespace g = imp::flt2dec::strategy::grisu;
    for (int i = 0; i < 81; ++i) {
        const g::CachedPow& c = g::CACHED_POW10[i];
        ASSERT_EQ(c.k, -308 + 8 * i);
        ASSERT_EQ(c.f >> 63, 1u) << i;
        long double v = std::ldexp(static_cast<long double>(c.f), c.e);
        long double want = std::pow(10.0L, static_cast<long double>(c.k));
        ASSERT_LT(std::fabs(v - want) / want, 0x1p-62L) << c.k;
    }
    EXPECT_EQ(g::CACHED_POW10[0].e, g::CACHED_POW10_FIRST_E);
    EXPECT_EQ(g::CACHED_POW10[80].e, g::CACHED_POW10_LAST_E);
}

// The high word, scaled, against 5^q; exact for small non-negative q.
TEST(Tables, PowersOfFive128) {
    namespace t = imp::dec2flt::table;
    for (int q = -342; q <= 308; ++q) {
        const uint64_t hi = t::POWER_OF_FIVE_128[q + 342][0];
        const uint64_t lo = t::POWER_OF_FIVE_128[q + 342][1];
        ASSERT_EQ(hi >> 63, 1u) << q;
        long double m =
            static_cast<long double>(hi) + std::ldexp(static_cast<long double>(lo), -64);
        long double want = std::pow(5.0L, static_cast<long double>(q));
        // m × 2^s = 5^q for the s that puts the top bit at 127.
        long double ratio = want / m;
        int s;
        long double frac = std::frexp(ratio, &s);
        // frac lies next to 0.5 or, for a ratio just below a power of two, 1.
        const long double err = std::fmin(std::fabs(frac - 0.5L) / 0.5L, std::fabs(frac - 1.0L));
        ASSERT_LT(err, 0x1p-60L) << q;
        if (q >= 0 && q <= 27) {
            // 5^q fits 64 bits: the entry is exactly 5^q shifted.
            uint64_t p = 1;
            for (int k = 0; k < q; ++k) p *= 5;
            int lz = __builtin_clzll(p);
            ASSERT_EQ(hi, p << lz) << q;
            ASSERT_EQ(lo, 0u) << q;
        }
    }
}

std::string decimal(Big b) {
    std::string s;
    while (!b.is_zero()) s.insert(s.begin(), static_cast<char>('0' + b.div_rem_small(10)));
    return s.empty() ? "0" : s;
}

TEST(Tables, DecimalLeftShift) {
    namespace t = imp::dec2flt::table;
    for (int s = 1; s <= 60; ++s) {
        const uint16_t e = t::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[s];
        const uint16_t next = t::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[s + 1];
        Big two = Big::from_small(1);
        two.mul_pow2(s);
        ASSERT_EQ(e >> 11, decimal(two).size()) << s;
        Big five = Big::from_small(1);
        five.mul_pow5(s);
        const std::string digits = decimal(five);
        ASSERT_EQ((next & 0x7ff) - (e & 0x7ff), digits.size()) << s;
        for (size_t i = 0; i < digits.size(); ++i)
            ASSERT_EQ(t::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE_POWERS_OF_5[(e & 0x7ff) + i],
                      digits[i] - '0');
    }
    for (int s = 61; s <= 64; ++s) EXPECT_EQ(t::NUMBER_OF_DIGITS_DECIMAL_LEFT_SHIFT_TABLE[s], 1308);
}

TEST(Tables, BigPowersOfFive) {
    namespace d = imp::flt2dec::strategy::dragon;
    const struct {
        int n;
        const uint32_t* limbs;
        size_t len;
    } cases[] = {{16, d::POW5TO16, 2},
                 {32, d::POW5TO32, 3},
                 {64, d::POW5TO64, 5},
                 {128, d::POW5TO128, 10},
                 {256, d::POW5TO256, 19}};
    for (const auto& c : cases) {
        Big want = Big::from_small(1);
        want.mul_pow5(c.n);
        ASSERT_EQ(want.size(), c.len) << c.n;
        for (size_t i = 0; i < c.len; ++i) ASSERT_EQ(want.base()[i], c.limbs[i]) << c.n;
    }
}

}  // namespace
