// The long differential runs: 10 million random bit patterns per width and
// direction (ZELK_LONG_PATTERNS overrides the count). Registered with the
// CTest label "long"; the regular suite runs a few thousand of each.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/src/num/imp/dec2flt/mod.hpp"
#include "core/src/num/imp/flt2dec/mod.hpp"
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"
#include "float_peers.hpp"
#include "gtest/gtest.h"

namespace {

namespace zn = zelk::core::num;
namespace f2d = zn::imp::flt2dec;

// Each test reads this anew, so one setting scales them all. Text that is not a number reads as 0,
// and then the loops make no pass.
size_t patterns() {
    const char* s = std::getenv("ZELK_LONG_PATTERNS");
    return s != nullptr ? std::strtoull(s, nullptr, 10) : 10000000;
}

// Digits and the exponent of the 0.ddd form from "d.ddde±x".
void digits_of(const char* s, size_t n, std::string& digits, int& k) {
    digits.clear();
    size_t i = 0;
    for (; i < n && s[i] != 'e'; ++i)
        if (s[i] != '.') digits += s[i];
    // The text "1.25e-3" gives the digits "125" and k = -3 + 1 = -2, that is 0.125 × 10^-2. atoi
    // is not told n, so the text must end with a NUL after the exponent.
    k = std::atoi(s + i + 1) + 1;
}

// Only digits and k are compared, so the sign is dropped first. FAIL returns from the function, so
// the first mismatch ends the run.
template <class F>
void shortest(uint64_t seed) {
    std::mt19937_64 rng(seed);
    const size_t n = patterns();
    char want[64];
    zelk::u8 buf[f2d::MAX_SIG_DIGITS];
    std::string wd;
    int wk;
    for (size_t i = 0; i < n; ++i) {
        F v = std::fabs(numtest::random_finite<F>(rng));
        // d.full.finite is read below without a look at the kind of value decoded, so zero must
        // not get that far.
        if (v == 0) continue;
        // One byte is held back for the NUL that digits_of relies on.
        auto r = std::to_chars(want, want + sizeof want - 1, v, std::chars_format::scientific);
        *r.ptr = '\0';
        digits_of(want, r.ptr - want, wd, wk);
        auto d = f2d::decoder::decode(v);
        auto g = f2d::strategy::grisu::format_shortest(d.full.finite, {buf, sizeof buf});
        // buf holds no NUL, so the compare is given g.len; a digit too many or too few also counts
        // as a mismatch.
        if (g.k != wk || wd.compare(0, std::string::npos, reinterpret_cast<char*>(buf), g.len) != 0)
            FAIL() << std::string(want, r.ptr) << " vs " << std::string((char*)buf, g.len) << " k "
                   << g.k;
    }
}

template <class F>
void parse(uint64_t seed) {
    std::mt19937_64 rng(seed);
    const size_t n = patterns();
    char text[64];
    const std::chars_format forms[] = {std::chars_format::general, std::chars_format::scientific};
    for (size_t i = 0; i < n; ++i) {
        F v = numtest::random_finite<F>(rng);
        auto r = std::to_chars(text, text + sizeof text, v, forms[i & 1]);
        const size_t len = r.ptr - text;
        auto got = zn::float_from_str<F>(zelk::Str(text, len));
        F peer{};
        fast_float::from_chars(text, text + len, peer);
        // Comparing bits instead of values makes a -0 read back as +0 a mismatch.
        if (got.is_err() || numtest::bits_of(got.value()) != numtest::bits_of(v) ||
            numtest::bits_of(peer) != numtest::bits_of(v))
            FAIL() << std::string(text, len);
    }
}

template <class F>
void exact(uint64_t seed) {
    std::mt19937_64 rng(seed);
    const size_t n = patterns() / 10;  // glibc's exact printing is the slow side
    char want[512], got[512];
    zelk::u8 buf[1024];
    f2d::Part parts[6];
    for (size_t i = 0; i < n; ++i) {
        F v = numtest::random_finite<F>(rng);
        int p = static_cast<int>(rng() % 30);
        // p places after the point are p + 1 significant digits, the count passed to
        // to_exact_exp_str: with p = 2, 1.25 prints as "1.25e+00".
        std::snprintf(want, sizeof want, "%.*e", p, static_cast<double>(v));
        auto f =
            f2d::to_exact_exp_str(v, f2d::Sign::Minus, p + 1, false, {buf, sizeof buf}, {parts, 6});
        // The last byte of got stays free for the NUL, which digits_of needs when it reads the
        // exponent.
        auto w = f.write({reinterpret_cast<zelk::u8*>(got), sizeof got - 1});
        got[*w] = '\0';
        std::string gd, wd;
        int gk, wk;
        digits_of(want, std::strlen(want), wd, wk);
        digits_of(got, *w, gd, gk);
        // digits_of keeps a minus sign as if it were a digit. It is removed here; the fixed form
        // below compares whole texts, sign included.
        if (wd.size() > 0 && wd[0] == '-') wd.erase(0, 1);
        if (gd.size() > 0 && gd[0] == '-') gd.erase(0, 1);
        // Our exponent has no "+" and no leading zeros; atoi reads both.
        if (gd != wd || gk != wk) FAIL() << want << " vs " << std::string(got, *w);
        std::snprintf(want, sizeof want, "%.*f", p, static_cast<double>(v));
        auto x = f2d::to_exact_fixed_str(v, f2d::Sign::Minus, p, {buf, sizeof buf}, {parts, 4});
        auto y = x.write({reinterpret_cast<zelk::u8*>(got), sizeof got});
        if (std::string(got, *y) != want) FAIL() << want << " vs " << std::string(got, *y);
    }
}

// Fixed places on values of the sizes that programs print that way, where
// the integer method answers instead of Grisu and Dragon.
void exact_fixed_moderate(uint64_t seed) {
    std::mt19937_64 rng(seed);
    const size_t n = patterns() / 10;
    char want[512], got[512];
    zelk::u8 buf[1024];
    f2d::Part parts[4];
    for (size_t i = 0; i < n; ++i) {
        const int e = static_cast<int>(rng() % 51) - 25;
        // 53 random bits scaled into [0, 1), then multiplied by 10^e with e from -25 to 25, so
        // magnitudes stay below 10^25.
        double v = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, e);
        if (rng() & 1) v = -v;
        const int p = static_cast<int>(rng() % 21);
        std::snprintf(want, sizeof want, "%.*f", p, v);
        auto x = f2d::to_exact_fixed_str(v, f2d::Sign::Minus, p, {buf, sizeof buf}, {parts, 4});
        auto y = x.write({reinterpret_cast<zelk::u8*>(got), sizeof got});
        if (std::string(got, *y) != want) FAIL() << want << " vs " << std::string(got, *y);
    }
}
// The fixed seeds make each run draw the same patterns, so a failure can be repeated.
TEST(FloatLong, ShortestF64) { shortest<double>(101); }
TEST(FloatLong, ShortestF32) { shortest<float>(102); }
TEST(FloatLong, ParseF64) { parse<double>(103); }
TEST(FloatLong, ParseF32) { parse<float>(104); }
TEST(FloatLong, ExactF64) { exact<double>(105); }
TEST(FloatLong, ExactF32) { exact<float>(106); }
TEST(FloatLong, ExactFixedModerateF64) { exact_fixed_moderate(107); }

}  // namespace
