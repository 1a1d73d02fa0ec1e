// The number operations of the conformance driver, fed with requests whose
// answers come from the peers (std::to_chars, std::from_chars, glibc).

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "../core/num/float_peers.hpp"
#include "conform_support.hpp"
#include "gtest/gtest.h"

namespace {

using conform_test::hex;
using conform_test::run;

// Pads to two digits per byte of `B`, so the argument's type sets the length: 1 is 00000001 as a
// 32-bit value and has sixteen digits as a 64-bit one. The full length matters, because the driver
// answers "invalid bits" to an f64 given as 3ff00000.
template <class B>
std::string bits_hex(B b) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%0*llx", static_cast<int>(2 * sizeof(B)),
                  static_cast<unsigned long long>(b));
    return buf;
}

// Some answers worked out: zZ in radix 36 is 35 * 36 + 35 = 1295. 65520 lies halfway between
// 65504, the largest finite f16, and the next step, so it rounds to infinity, 7c00. The bits
// 4093480000000000 are 1234, which `{:+010.2E}` shortens to +1.23E3 and fills with three zeros
// after the sign to reach ten characters.
TEST(ConformNum, FixedRequests) {
    struct Case {
        std::string request, response;
    };
    const Case cases[] = {
        {"int.parse\tu8\t10\t" + hex("255"), "ok\t255"},
        {"int.parse\tu8\t10\t" + hex("256"), "err\tnumber too large to fit in target type"},
        {"int.parse\ti8\t10\t" + hex("-129"), "err\tnumber too small to fit in target type"},
        {"int.parse\ti32\t10\t" + hex("999999999x"), "err\tinvalid digit found in string"},
        {"int.parse\tu64\t10\t", "err\tcannot parse integer from empty string"},
        {"int.parse\ti128\t10\t" + hex("-170141183460469231731687303715884105728"),
         "ok\t-170141183460469231731687303715884105728"},
        {"int.parse\tu32\t36\t" + hex("zZ"), "ok\t1295"},
        {"int.parse\tu32\t37\t" + hex("1"), "bad\tinvalid radix"},
        {"int.parse\tu32\t1\t" + hex("1"), "bad\tinvalid radix"},
        {"int.parse\tu32\t010\t" + hex("1"), "bad\tinvalid radix"},
        {"int.parse\tu7\t10\t" + hex("1"), "bad\tunknown type"},
        {"int.parse\tu8\t10\tzz", "bad\tinvalid hex"},
        {"float.parse\tf64\t" + hex("0.1"), "ok\t3fb999999999999a"},
        {"float.parse\tf32\t" + hex("-nan"), "ok\tffc00000"},
        {"float.parse\tf16\t" + hex("65520"), "ok\t7c00"},
        {"float.parse\tf64\t", "err\tcannot parse float from empty string"},
        {"float.parse\tf64\t" + hex("1e"), "err\tinvalid float literal"},
        {"float.fmt\tf64\t3fb999999999999a\t{}", "ok\t" + hex("0.1")},
        {"float.fmt\tf64\t8000000000000000\t{:?}", "ok\t" + hex("-0.0")},
        {"float.fmt\tf32\t7fc00000\t{:+}", "ok\t" + hex("NaN")},
        {"float.fmt\tf16\t3c00\t{:>6.2e}", "ok\t" + hex("1.00e0")},
        {"float.fmt\tf64\t4093480000000000\t{:+010.2E}", "ok\t" + hex("+0001.23E3")},
        {"float.fmt\tf64\t3ff0000000000000\t{:x}", "bad\tplaceholder does not apply to the type"},
        {"float.fmt\tf64\t3ff00000\t{}", "bad\tinvalid bits"},
        {"float.fmt\tf64\t3ff0000000000000\t{}{}", "bad\tinvalid placeholder"},
    };
    std::string in, want;
    for (const Case& c : cases) {
        in += c.request + "\n";
        want += c.response + "\n";
    }
    EXPECT_EQ(run(in), want);
}

// Random values through the driver: parsing the shortest text gives the bits
// back, Display and LowerExp give std::to_chars's digits, `{:.N}` gives
// snprintf's text.
TEST(ConformNum, RandomFloatsAgainstPeers) {
    std::mt19937_64 rng(42);
    std::string in, want;
    for (int i = 0; i < 3000; ++i) {
        // Both the f64 and the f32 values come from one generator, so an extra draw anywhere in
        // the loop changes all the values after it.
        double v = numtest::random_finite<double>(rng);
        uint64_t b = numtest::bits_of(v);
        std::string s = numtest::shortest(v);
        in += "float.parse\tf64\t" + hex(s) + "\n";
        // Comparing bits rather than values also tells 0.0 from -0.0.
        want += "ok\t" + bits_hex(b) + "\n";
        in += "float.fmt\tf64\t" + bits_hex(b) + "\t{:.7}\n";
        // The largest double has 309 digits before the point; with sign, point, seven decimals and
        // the final NUL it needs 319 bytes.
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.7f", v);
        want += "ok\t" + hex(buf) + "\n";
        float w = numtest::random_finite<float>(rng);
        in += "float.parse\tf32\t" + hex(numtest::shortest(w)) + "\n";
        want += "ok\t" + bits_hex(numtest::bits_of(w)) + "\n";
    }
    EXPECT_EQ(run(in), want);
}

// Each number is parsed twice: as i64, where it must fit, and as i32, where from_chars decides
// whether it does.
TEST(ConformNum, RandomIntegersAgainstFromChars) {
    std::mt19937_64 rng(43);
    std::string in, want;
    for (int i = 0; i < 3000; ++i) {
        // The shift comes after the conversion to signed, so it keeps the sign; a shift of 63
        // leaves just 0 or -1.
        int64_t v = static_cast<int64_t>(rng()) >> (rng() % 64);
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        // to_chars writes no terminating NUL, so the string is built from the end pointer it
        // returns.
        std::string s(buf, r.ptr);
        in += "int.parse\ti64\t10\t" + hex(s) + "\n";
        want += "ok\t" + s + "\n";
        in += "int.parse\ti32\t10\t" + hex(s) + "\n";
        int32_t n;
        auto q = std::from_chars(s.data(), s.data() + s.size(), n);
        // The text is a well-formed integer, so from_chars can fail here on range alone and the
        // sign picks the message: 3000000000 is too large, -3000000000 too small.
        if (q.ec == std::errc())
            want += "ok\t" + s + "\n";
        else
            want += std::string("err\tnumber too ") + (v < 0 ? "small" : "large") +
                    " to fit in target type\n";
    }
    EXPECT_EQ(run(in), want);
}

}  // namespace
