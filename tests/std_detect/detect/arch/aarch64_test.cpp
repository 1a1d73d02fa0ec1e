/*
 * Checks the text that to_str gives for each AArch64 feature number from 0 to 72, and that the
 * sentinel past them panics. The panic is captured as a value, so its message can be compared
 * exactly in the same process.
 */
#include "std_detect/src/detect/arch/aarch64.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/panic.hpp"

namespace {

using zelk::std_detect::detect::arch::aarch64::Feature;
using zelk::std_detect::detect::arch::aarch64::to_str;

TEST(Aarch64Feature, TextsInBitOrder) {
    // The position in this array is the feature's number, so a new entry in the middle renumbers
    // all that follow it.
    const char* const want[] = {
        "neon",         "pmull",        "fp",           "aes",        "bf16",       "bti",
        "crc",          "cssc",         "dit",          "dpb",        "dpb2",       "dotprod",
        "ecv",          "f32mm",        "f64mm",        "faminmax",   "fcma",       "fhm",
        "flagm",        "flagm2",       "fp16",         "fp8",        "fp8dot2",    "fp8dot4",
        "fp8fma",       "fpmr",         "frintts",      "hbc",        "i8mm",       "jsconv",
        "lse",          "lse128",       "lse2",         "lut",        "mops",       "mte",
        "paca",         "pacg",         "pauth-lr",     "rand",       "rcpc",       "rcpc2",
        "rcpc3",        "rdm",          "sb",           "sha2",       "sha3",       "sm4",
        "sme",          "sme2",         "sme2p1",       "sme-b16b16", "sme-f16f16", "sme-f64f64",
        "sme-f8f16",    "sme-f8f32",    "sme-fa64",     "sme-i16i64", "sme-lutv2",  "ssbs",
        "ssve-fp8dot2", "ssve-fp8dot4", "ssve-fp8fma",  "sve",        "sve2",       "sve2p1",
        "sve2-aes",     "sve-b16b16",   "sve2-bitperm", "sve2-sha3",  "sve2-sm4",   "tme",
        "wfxt",
    };
    // A missing comma would silently join two neighbouring literals; the count catches that.
    static_assert(sizeof want / sizeof want[0] == 73);
    for (int i = 0; i < 73; ++i) {
        zelk::Str t = to_str(static_cast<Feature>(i));
        EXPECT_EQ(std::string(t.ptr, t.len), want[i]) << i;
    }
    // The cache keeps 63 features per word, so 63 is bit 0 of word 1 and 72 is bit 9.
    EXPECT_EQ(static_cast<int>(Feature::sve), 63);
    EXPECT_EQ(static_cast<int>(Feature::wfxt), 72);
}

TEST(Aarch64Feature, TheSentinelIsUnreachable) {
    auto p = zelk_test::catch_panic([] { (void)to_str(Feature::_last); });
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->message, "internal error: entered unreachable code");
}

}  // namespace
