// The fixed-size big integers against 128-bit arithmetic, their limits, and
// the Debug form.

#include "core/src/num/imp/bignum.hpp"

#include <random>
#include <string>

#include "core/src/num/imp/diy_float.hpp"
#include "core/src/num/imp/flt2dec/strategy/dragon.hpp"
#include "gtest/gtest.h"

namespace {

namespace bn = zelk::core::num::imp::bignum;
using Big = bn::Big32x40;
using Small = bn::tests::Big8x3;
using u128 = unsigned __int128;

// Limbs are stored lowest first, so the walk starts at the top: {2, 1} gives 1 · 2^32 + 2. Bits
// above 128 would be shifted out, so use it only on values that fit.
u128 value(const Big& b) {
    u128 v = 0;
    for (size_t i = b.size(); i-- > 0;) v = (v << 32) | b.base()[i];
    return v;
}
u128 value(const Small& b) {
    u128 v = 0;
    for (size_t i = b.size(); i-- > 0;) v = (v << 8) | b.base()[i];
    return v;
}

// The high half has to be shifted up before the low half is added, or the low half would move too.
// Both operations change b in place.
Big from_u128(u128 v) {
    Big b = Big::from_u64(static_cast<uint64_t>(v >> 64));
    b.mul_pow2(64);
    b.add(Big::from_u64(static_cast<uint64_t>(v)));
    return b;
}

// debug_write returns the length it wrote, which sizes the string, so no NUL is needed.
template <class B>
std::string debug(const B& b) {
    char out[B::DEBUG_MAX];
    return std::string(out, b.debug_write(out));
}

TEST(Bignum, AgainstU128) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // The random shifts give operands of every bit length; plain 64-bit draws would almost
        // never be short.
        uint64_t a = rng() >> (rng() % 64), c = rng() >> (rng() % 64);
        uint32_t s = static_cast<uint32_t>(rng()) >> (rng() % 32);
        if (s == 0) s = 1;
        u128 A = a, C = c;
        EXPECT_EQ(value(Big::from_u64(a).add(Big::from_u64(c))), A + C);
        EXPECT_EQ(value(Big::from_u64(a).mul_small(s)), A * s);
        Big q = Big::from_u64(a);
        uint32_t r = q.div_rem_small(s);
        EXPECT_EQ(value(q), A / s);
        EXPECT_EQ(r, A % s);
        // mul_digits takes its 32-bit limbs lowest first.
        uint32_t cd[2] = {static_cast<uint32_t>(c), static_cast<uint32_t>(c >> 32)};
        EXPECT_EQ(value(Big::from_u64(a).mul_digits(cd, 2)), A * C);
        unsigned sh = rng() % 64;
        EXPECT_EQ(value(Big::from_u64(a).mul_pow2(sh)), A << sh);
        // 5^26 and a >> 3 are both below 2^61, so their product fits the 128-bit reference.
        unsigned p5 = rng() % 27;
        u128 five = 1;
        for (unsigned k = 0; k < p5; ++k) five *= 5;
        EXPECT_EQ(value(Big::from_u64(a >> 3).mul_pow5(p5)), u128(a >> 3) * five);
        int cmp = Big::from_u64(a).compare(Big::from_u64(c));
        EXPECT_EQ(cmp, a < c ? -1 : a > c ? 1 : 0);
        // sub panics on a borrow, so the smaller operand is never the minuend here.
        if (a >= c) {
            EXPECT_EQ(value(Big::from_u64(a).sub(Big::from_u64(c))), A - C);
        }
        // __builtin_clzll is undefined for 0, hence the separate case.
        EXPECT_EQ(Big::from_u64(a).bit_length(), a == 0 ? 0u : 64u - __builtin_clzll(a));
    }
}

TEST(Bignum, MulPow10) {
    // 10^38 is the last power of ten below 2^128, which sets the loop's end.
    u128 p = 1;
    for (size_t n = 0; n <= 38; ++n) {
        Big b = Big::from_small(1);
        zelk::core::num::imp::flt2dec::strategy::dragon::mul_pow10(b, n);
        EXPECT_EQ(value(b), p) << n;
        p *= 10;
    }
    // 10^380 (1263 bits) is about the largest power that fits 1280 bits.
    Big b = Big::from_small(1);
    zelk::core::num::imp::flt2dec::strategy::dragon::mul_pow10(b, 380);
    EXPECT_EQ(b.bit_length(), 1263u);
    // Dividing back by 10 380 times leaves 1 with no remainder.
    for (int i = 0; i < 380; ++i) ASSERT_EQ(b.div_rem_small(10), 0u);
    EXPECT_EQ(value(b), 1u);
}

TEST(Bignum, DebugForm) {
    EXPECT_EQ(debug(Big::from_small(0)), "0x0");
    EXPECT_EQ(debug(Big::from_u64(0xabc)), "0xabc");
    // Limbs below the top one are padded to full width; the top one is not.
    EXPECT_EQ(debug(Big::from_u64(0x1234567800000009)), "0x12345678_00000009");
    EXPECT_EQ(debug(Small::from_u64(0x10203)), "0x1_02_03");
}

TEST(Bignum, SmallCopyHasTheSameOperations) {
    for (uint32_t a = 0; a < 1 << 12; a += 7) {
        for (uint8_t s : {1, 2, 3, 10, 255}) {
            // Three 8-bit limbs hold 24 bits, and mul_small panics beyond them.
            if (u128(a) * s < (1u << 24)) {
                EXPECT_EQ(value(Small::from_u64(a).mul_small(s)), a * s);
            }
            Small q = Small::from_u64(a);
            EXPECT_EQ(q.div_rem_small(s), a % s);
            EXPECT_EQ(value(q), a / s);
        }
    }
}

TEST(BignumDeathTest, GrowthBeyondTheLimbsPanics) {
    EXPECT_DEATH(Small::from_u64(0xffffff).mul_small(2),
                 "index out of bounds: the len is 3 but the index is 3");
    // A shift by 24 moves the value up by three whole limbs, all that Small has.
    EXPECT_DEATH(Small::from_u64(1).mul_pow2(24), "assertion failed: digits < 3");
    EXPECT_DEATH(Big::from_small(1).mul_pow2(1280), "assertion failed: digits < 40");
    EXPECT_DEATH(Small::from_u64(1).sub(Small::from_u64(2)), "assertion failed: noborrow");
    // Bit 1279 is the top bit of limb 39, still legal; doubling it carries into limb 40.
    EXPECT_DEATH(from_u128(1).mul_pow2(1279).mul_small(2), "index out of bounds");
}

TEST(DiyFloatDeathTest, NormalizeToCannotRaiseTheExponent) {
    zelk::core::num::imp::diy_float::Fp f{1, 0};
    // Going from exponent 0 to -3 shifts the mantissa left by 3, so 1 becomes 8. A higher target
    // exponent would need a negative shift.
    EXPECT_EQ(f.normalize_to(-3).f, 8u);
    EXPECT_DEATH(f.normalize_to(1), "assertion failed: edelta >= 0");
}

}  // namespace
