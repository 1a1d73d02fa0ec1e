// Float formatting: shortest digits against std::to_chars, exact digits
// against glibc's snprintf (which is exact), and the layouts into pieces.

#include "core/src/num/imp/flt2dec/mod.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../float_peers.hpp"
#include "core/src/num/imp/flt2dec/strategy/dragon.hpp"
#include "core/src/num/imp/flt2dec/strategy/fixed.hpp"
#include "core/src/num/imp/flt2dec/strategy/grisu.hpp"
#include "core/src/num/imp/flt2dec/strategy/schubfach.hpp"
#include "gtest/gtest.h"
#include "support/panic.hpp"

namespace {

namespace zn = zelk::core::num;
namespace f2d = zn::imp::flt2dec;
namespace grisu = f2d::strategy::grisu;
namespace dragon = f2d::strategy::dragon;
namespace fixed = f2d::strategy::fixed;
namespace schubfach = f2d::strategy::schubfach;
using zelk::u8;
using zn::f16;

// Digits and exponent k (value 0.d1d2... × 10^k), as "digits k".
std::string dk(const u8* d, size_t len, int k) {
    // The digit bytes are ASCII, so they become text without conversion. 1234.5 has the digits
    // 12345 and k = 4, as it is 0.12345 × 10^4, and gives "12345 4". All the comparisons of digits
    // below use this form.
    return std::string(reinterpret_cast<const char*>(d), len) + " " + std::to_string(k);
}

// The same from an exponent-form text "d.ddde±x" (to_chars or snprintf).
std::string dk_of_exp_text(const std::string& s) {
    // The text must hold an exponent, so callers pass finite values only. std::atoi takes the
    // leading plus that printf writes, so "e+03" and "e3" both read as 3.
    size_t e = s.find_first_of("eE");
    std::string mant = s.substr(0, e);
    int x = std::atoi(s.c_str() + e + 1);
    std::string digits;
    // The sign is dropped along with the point, so a comparison of these strings says nothing
    // about the sign.
    for (char c : mant)
        if (c != '.' && c != '-') digits += c;
    // Scientific form keeps one digit before the point, while k counts with all digits after it,
    // hence the 1 added: "1.2345e+03" becomes "12345 4".
    return digits + " " + std::to_string(x + 1);
}

// Reads full.finite without looking at the kind of value, so the argument must be finite and not
// zero. The callers skip the rest first.
template <class F>
std::string ours_shortest(F v) {
    u8 buf[f2d::MAX_SIG_DIGITS];
    auto d = f2d::decoder::decode(v);
    auto g = grisu::format_shortest(d.full.finite, {buf, sizeof buf});
    return dk(buf, g.len, g.k);
}

// Takes the same decoded interval as ours_shortest, so where the two differ, the digit generation
// differs and not the decoding.
template <class F>
std::string dragon_shortest(F v) {
    u8 buf[f2d::MAX_SIG_DIGITS];
    auto d = f2d::decoder::decode(v);
    auto g = dragon::format_shortest(d.full.finite, {buf, sizeof buf});
    return dk(buf, g.len, g.k);
}

// Schubfach is given the float itself rather than a decoded interval, so this path also checks its
// own reading of the bits.
template <class F>
std::string schubfach_shortest(F v) {
    u8 buf[f2d::MAX_SIG_DIGITS];
    auto g = schubfach::format_shortest(v, {buf, sizeof buf});
    return dk(buf, g.len, g.k);
}

// The whole text of a layout.
std::string text(const f2d::Formatted& f) {
    // The longest text asked for in these tests is a negative double near the maximum with 1099
    // places: a sign, 309 integer digits, a point and the places make 1410 bytes.
    char out[2048];
    auto n = f.write({reinterpret_cast<u8*>(out), sizeof out});
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // string. A failure is recorded here and the test goes on.
    EXPECT_TRUE(n.is_some());
    // The length computed ahead and the number of bytes written must agree, so each layout that
    // passes through here checks both.
    EXPECT_EQ(*n, f.len());
    return std::string(out, n.is_some() ? *n : 0);
}

// frac is a minimum: 0.25 with 4 is padded to "0.2500", but 0.0001 with 1 keeps all its places,
// since shortest digits are not cut.
template <class F>
std::string shortest_dec(F v, size_t frac = 0, f2d::Sign s = f2d::Sign::Minus) {
    u8 buf[f2d::MAX_SIG_DIGITS];
    f2d::Part parts[4];
    return text(f2d::to_shortest_str(v, s, frac, {buf, sizeof buf}, {parts, 4}));
}
template <class F>
std::string shortest_exp(F v, bool upper = false) {
    u8 buf[f2d::MAX_SIG_DIGITS];
    f2d::Part parts[6];
    return text(
        f2d::to_shortest_exp_str(v, f2d::Sign::Minus, upper, {buf, sizeof buf}, {parts, 6}));
}
// frac is the exact number of places, reached by rounding or by padding with zeros. A finite
// double has at most 767 significant decimal digits, so 1024 bytes hold them all.
template <class F>
std::string exact_fixed(F v, size_t frac) {
    u8 buf[1024];
    f2d::Part parts[4];
    return text(f2d::to_exact_fixed_str(v, f2d::Sign::Minus, frac, {buf, sizeof buf}, {parts, 4}));
}
// ndigits counts the digit before the point too: 1234.5 with 3 gives "1.23e3". It is therefore one
// more than the precision of printf's %e.
template <class F>
std::string exact_exp(F v, size_t ndigits, bool upper = false) {
    u8 buf[1024];
    f2d::Part parts[6];
    return text(
        f2d::to_exact_exp_str(v, f2d::Sign::Minus, ndigits, upper, {buf, sizeof buf}, {parts, 6}));
}

TEST(Flt2Dec, Layouts) {
    EXPECT_EQ(shortest_dec(1.0), "1");
    EXPECT_EQ(shortest_dec(1.0, 1), "1.0");
    EXPECT_EQ(shortest_dec(0.1), "0.1");
    EXPECT_EQ(shortest_dec(1e21), "1000000000000000000000");
    // The digits are 15 with k = -6, so six zeros stand between the point and the digits.
    EXPECT_EQ(shortest_dec(1.5e-7), "0.00000015");
    EXPECT_EQ(shortest_dec(1e15, 1), "1000000000000000.0");
    EXPECT_EQ(shortest_dec(0.0001, 1), "0.0001");
    // The digits 123456 with k = 3 leave three places after the point, and two zeros fill up to
    // five.
    EXPECT_EQ(shortest_dec(123.456, 5), "123.45600");
    EXPECT_EQ(shortest_dec(0.25, 4), "0.2500");
    EXPECT_EQ(shortest_dec(-0.0), "-0");
    EXPECT_EQ(shortest_dec(-0.0, 1), "-0.0");
    EXPECT_EQ(shortest_dec(0.0, 3), "0.000");
    // MinusPlus writes a plus before a number that is not negative, but NaN gets no sign in either
    // mode, even when its sign bit is set.
    EXPECT_EQ(shortest_dec(1.0, 0, f2d::Sign::MinusPlus), "+1");
    EXPECT_EQ(shortest_dec(std::nan(""), 0, f2d::Sign::MinusPlus), "NaN");
    EXPECT_EQ(shortest_dec(-std::nan(""), 0), "NaN");
    EXPECT_EQ(shortest_dec(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortest_dec(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(shortest_dec(9007199254740992.0), "9007199254740992");
    // The largest double has 309 integer digits. The exact form prints each of them, while the
    // shortest form gives 17 digits and fills the other 292 positions with zeros.
    char max[400];
    std::snprintf(max, sizeof max, "%.0f", std::numeric_limits<double>::max());
    EXPECT_EQ(exact_fixed(std::numeric_limits<double>::max(), 0), max);
    EXPECT_EQ(std::string(max).substr(0, 17), "17976931348623157");
    EXPECT_EQ(shortest_dec(std::numeric_limits<double>::max()),
              "17976931348623157" + std::string(292, '0'));

    EXPECT_EQ(shortest_exp(1e16), "1e16");
    EXPECT_EQ(shortest_exp(1e-5), "1e-5");
    EXPECT_EQ(shortest_exp(1234.5), "1.2345e3");
    EXPECT_EQ(shortest_exp(1234.5, true), "1.2345E3");
    EXPECT_EQ(shortest_exp(0.0), "0e0");
    EXPECT_EQ(shortest_exp(-0.0, true), "-0E0");
    EXPECT_EQ(shortest_exp(std::ldexp(1.0, -1074)), "5e-324");
    EXPECT_EQ(exact_exp(1234.5, 3), "1.23e3");
    EXPECT_EQ(exact_exp(0.0, 3), "0.00e0");
    EXPECT_EQ(exact_exp(0.0, 1, true), "0E0");
    EXPECT_EQ(exact_exp(1.0, 1), "1e0");
    // 9.5 lies exactly between 9 and 10. The tie goes to the even 10, and the carry leaves the
    // single digit 1 with the exponent raised by one.
    EXPECT_EQ(exact_exp(9.5, 1), "1e1");
    EXPECT_EQ(exact_exp(1e-300, 5, true), "1.0000E-300");

    // Both values are exact in binary, so these are true ties: 0.125 goes down to the even 12 and
    // 0.375 goes up to the even 38.
    EXPECT_EQ(exact_fixed(0.125, 2), "0.12");
    EXPECT_EQ(exact_fixed(0.375, 2), "0.38");
    EXPECT_EQ(exact_fixed(1.0, 0), "1");
    // With no places the tie rule works on the integer itself: 0.5 goes to 0, while 1.5 and 2.5
    // both go to 2.
    EXPECT_EQ(exact_fixed(0.5, 0), "0");
    EXPECT_EQ(exact_fixed(1.5, 0), "2");
    EXPECT_EQ(exact_fixed(2.5, 0), "2");
    EXPECT_EQ(exact_fixed(1e-10, 3), "0.000");
    // A negative value that rounds to zero keeps its minus sign, as printf does.
    EXPECT_EQ(exact_fixed(-1e-10, 3), "-0.000");
    // No digit of 0.6 stands at or above the units place, so the 1 comes from rounding alone.
    EXPECT_EQ(exact_fixed(0.6, 0), "1");
    EXPECT_EQ(exact_fixed(0.0, 2), "0.00");
    // The carry runs through all the digits and adds one before the point, so the text grows from
    // two integer digits to three.
    EXPECT_EQ(exact_fixed(99.99, 1), "100.0");
    // The double written 5e-324 is really about 4.9406e-324, and exact printing shows that. The
    // prefix is "0.", 323 zeros and five digits, 330 characters.
    EXPECT_EQ(exact_fixed(5e-324, 1100).substr(0, 330), "0." + std::string(323, '0') + "49406");
}

TEST(Flt2Dec, SmallestSubnormalHasTheEvenGap) {
    auto d = f2d::decoder::decode(std::ldexp(1.0, -1074));
    // 2^-1074 is a power of two, but its neighbours 0 and 2^-1073 are equally far away. The
    // narrower lower gap of a normal power of two must not be applied here.
    EXPECT_EQ(d.full.finite.minus, 1u);
    EXPECT_EQ(d.full.finite.plus, 1u);
    // The interval runs from about 2.5e-324 to 7.4e-324. Several one-digit decimals lie inside,
    // and 5 is the nearest; 5e-324 is 0.5 × 10^-323, hence k = -323.
    EXPECT_EQ(ours_shortest(std::ldexp(1.0, -1074)), "5 -323");
    EXPECT_EQ(dragon_shortest(std::ldexp(1.0, -1074)), "5 -323");
}

TEST(Flt2Dec, RoundUp) {
    struct Case {
        std::string in, out;
        int extra;  // 0 none
    };
    // The length never changes in place. 999 + 1 is 1000, so the buffer holds "100" and the last
    // '0' is returned for the caller to append. An empty buffer counts as zero, and rounding it up
    // returns '1'.
    const Case cases[] = {{"123", "124", 0},   {"129", "130", 0}, {"199", "200", 0},
                          {"999", "100", '0'}, {"9", "1", '0'},   {"", "", '1'}};
    for (const Case& c : cases) {
        std::string d = c.in;
        auto r = f2d::round_up({reinterpret_cast<u8*>(d.data()), d.size()});
        EXPECT_EQ(d, c.out);
        // A missing extra digit maps to the number 0, which differs from the character '0', so the
        // two outcomes cannot be confused.
        EXPECT_EQ(r.is_some() ? *r : 0, c.extra) << c.in;
    }
}

// Shortest digits equal those of std::to_chars, and Dragon agrees with Grisu.
template <class F>
void shortest_against_to_chars(size_t count, uint64_t seed) {
    // The seed is fixed by the caller, so a failing value comes up again on the next run.
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < count; ++i) {
        F v = std::fabs(numtest::random_finite<F>(rng));
        // Zero has no significant digits: the decoded form has no finite part to read, and
        // Schubfach panics on it.
        if (v == 0) continue;
        std::string want = dk_of_exp_text(numtest::shortest(v, std::chars_format::scientific));
        ASSERT_EQ(ours_shortest(v), want) << numtest::shortest(v);
        ASSERT_EQ(schubfach_shortest(v), want) << numtest::shortest(v);
        if (i % 8 == 0) {
            ASSERT_EQ(dragon_shortest(v), want) << numtest::shortest(v);
        }
    }
}

TEST(Flt2Dec, ShortestF64) { shortest_against_to_chars<double>(5000, 11); }
TEST(Flt2Dec, ShortestF32) { shortest_against_to_chars<float>(5000, 12); }

// Hard cases: powers of two (the asymmetric gap), the boundaries of the
// subnormals and of the range, and values with long shortest forms.
TEST(Flt2Dec, ShortestHardCases) {
    // These are all the powers of two a double can hold, subnormal ones included. Above the
    // smallest normal number, the spacing just below a power of two is half the spacing above it.
    for (int e = -1074; e <= 1023; ++e) {
        double v = std::ldexp(1.0, e);
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 2 * v)}) {
            // At e = -1074 the lower neighbour is 0 and is skipped. At e = 1023 the target 2 * v
            // is infinity, yet one step from v still gives a finite number.
            if (w == 0 || std::isinf(w)) continue;
            std::string want = dk_of_exp_text(numtest::shortest(w, std::chars_format::scientific));
            ASSERT_EQ(ours_shortest(w), want) << numtest::shortest(w);
            ASSERT_EQ(dragon_shortest(w), want) << numtest::shortest(w);
            ASSERT_EQ(schubfach_shortest(w), want) << numtest::shortest(w);
        }
    }
    for (int e = -149; e <= 127; ++e) {
        float v = std::ldexp(1.0f, e);
        // Both arguments are float, which selects the float overload of std::nextafter. With a
        // double among them the step would be far smaller than one float.
        for (float w : {v, std::nextafter(v, 0.0f), std::nextafter(v, 2 * v)}) {
            if (w == 0 || std::isinf(w)) continue;
            std::string want = dk_of_exp_text(numtest::shortest(w, std::chars_format::scientific));
            ASSERT_EQ(ours_shortest(w), want) << numtest::shortest(w);
            ASSERT_EQ(dragon_shortest(w), want) << numtest::shortest(w);
            ASSERT_EQ(schubfach_shortest(w), want) << numtest::shortest(w);
        }
    }
}

// The shortest digits of the values that programs print, where the nearest
// candidate, a multiple of ten inside the interval and an exact tie between
// two candidates are all decided: the smallest subnormals (one-digit
// candidates beside 10), prices and integers, halves and quarters of large
// integers (ties at the last place), and their neighbours. Schubfach gives
// what Grisu with its fallback gives, and both what to_chars gives.
template <class F>
std::vector<F> shortest_hard_values(uint64_t seed) {
    using Bits = typename numtest::Bits<F>::type;
    std::vector<F> out;
    // Bit pattern b is b times the smallest subnormal. For double, b = 2 is about 9.88e-324 and
    // prints as 1e-323, a case where ten units of 1e-324 beat any single digit.
    for (Bits b = 1; b < 3000; ++b) out.push_back(numtest::from_bits<F>(b));
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 3000; ++i) {
        const int decimals = static_cast<int>(rng() % 8);
        const double units = static_cast<double>(rng() % 100000000);
        // An integer below 10^8 divided by a power of ten gives price-like values, such as 1999 /
        // 10^2 = 19.99. Units of 0 are possible, and the caller skips them.
        out.push_back(static_cast<F>(units / std::pow(10.0, decimals)));
        // The shift is 0 to 63, which gives integers of every bit width. A shift by 64 would be
        // undefined.
        out.push_back(static_cast<F>(rng() >> (rng() % 64)));
        // Spacing 1/2, 1/4 or 1/8 at 2^e: a quarter past an integer is a tie
        // or exact at the last place.
        const int e = std::numeric_limits<F>::digits - 2 - static_cast<int>(rng() % 3);
        // The offset stays below 2^20, so even for float at e = 20 the sum stays below 2^21 and
        // the spacing does not change.
        out.push_back(std::ldexp(F(1), e) + static_cast<F>(rng() % (uint64_t{1} << 20)) + F(0.25));
    }
    // The count is taken before the loop, because the loop appends to the same vector. Testing
    // against out.size() would make neighbours of neighbours without end.
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i) {
        out.push_back(std::nextafter(out[i], F(0)));
        out.push_back(std::nextafter(out[i], std::numeric_limits<F>::infinity()));
    }
    return out;
}

template <class F>
void shortest_hard(uint64_t seed) {
    for (F v : shortest_hard_values<F>(seed)) {
        v = std::fabs(v);
        if (v == 0 || std::isinf(v)) continue;
        std::string want = dk_of_exp_text(numtest::shortest(v, std::chars_format::scientific));
        ASSERT_EQ(schubfach_shortest(v), want) << numtest::shortest(v);
        ASSERT_EQ(ours_shortest(v), want) << numtest::shortest(v);
    }
}
TEST(Flt2Dec, ShortestPrintedValuesF64) { shortest_hard<double>(13); }
TEST(Flt2Dec, ShortestPrintedValuesF32) { shortest_hard<float>(14); }

// A broken caller of the exported shortest method: a short buffer, or a
// value without digits.
TEST(Flt2Dec, SchubfachPreconditions) {
    u8 buf[f2d::MAX_SIG_DIGITS];
    // This is the source text of the assertion itself, so rewording that condition in the strategy
    // changes the expected string.
    const std::string no_digits = "assertion failed: v.is_finite() && v != 0";
    EXPECT_EQ(zelk_test::panic_message([&] {
                  // 1.5 needs two digits only, but 16 bytes are still refused: the check is on the
                  // room for the longest result, not on the digits of this value.
                  schubfach::format_shortest(1.5, {buf, 16});
              }),
              "assertion failed: buf.len() >= MAX_SIG_DIGITS");
    for (double v : {0.0, -0.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(zelk_test::panic_message([&] {
                      schubfach::format_shortest(v, {buf, 17});
                  }),
                  no_digits)
            << v;
    }
    EXPECT_EQ(zelk_test::panic_message([&] {
                  schubfach::format_shortest(0.0f, {buf, 17});
              }),
              no_digits);
    // 0x7c00 is infinity in half precision: all exponent bits set and no fraction bits.
    EXPECT_EQ(zelk_test::panic_message([&] {
                  schubfach::format_shortest(f16{0x7c00}, {buf, 17});
              }),
              no_digits);
    // A negative value meets the precondition. panic_message gives this fixed text when the call
    // returns normally.
    EXPECT_EQ(zelk_test::panic_message([&] {
                  schubfach::format_shortest(-2.5, {buf, 17});
              }),
              "(no panic)");
}

// Exact digits equal glibc's exact printing in both layouts.
template <class F>
void exact_against_snprintf(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    char want[2048];
    for (size_t i = 0; i < count; ++i) {
        F v = numtest::random_finite<F>(rng);
        int p = static_cast<int>(rng() % 40);
        // Each sixteenth value asks for up to 800 significant digits, more than a double can have,
        // so the zeros after the last real digit are checked too.
        if (i % 16 == 0) p = static_cast<int>(rng() % 800);
        std::snprintf(want, sizeof want, "%.*e", p, static_cast<double>(v));
        // Only digits and exponent are compared, since printf writes "e+03" where this layout
        // writes "e3". The fixed form below has no such difference and is compared whole, sign
        // included.
        ASSERT_EQ(dk_of_exp_text(exact_exp(v, p + 1)), dk_of_exp_text(want)) << want;
        int f = static_cast<int>(rng() % 30);
        // The last bit of a double is at 2^-1074 at the lowest, so its expansion ends by place
        // 1074. Up to 1099 places reach past that end.
        if (i % 16 == 0) f = static_cast<int>(rng() % 1100);
        std::snprintf(want, sizeof want, "%.*f", f, static_cast<double>(v));
        ASSERT_EQ(exact_fixed(v, f), want) << "%." << f << "f";
    }
}

TEST(Flt2Dec, ExactF64) { exact_against_snprintf<double>(3000, 21); }
TEST(Flt2Dec, ExactF32) { exact_against_snprintf<float>(3000, 22); }

// Exact ties: values with few bits printed at the place of their last bit.
TEST(Flt2Dec, ExactTiesRoundHalfToEven) {
    char want[128];
    // m must be odd. Then m / 2^sh has exactly sh places and ends in 5: 3 / 4 = 0.75 printed with
    // one place is a tie and goes to the even 0.8.
    for (int m = 1; m < 4000; m += 2) {
        for (int sh = 1; sh <= 12; ++sh) {
            double v = std::ldexp(static_cast<double>(m), -sh);
            int f = sh - 1;  // one place short: an exact tie
            std::snprintf(want, sizeof want, "%.*f", f, v);
            ASSERT_EQ(exact_fixed(v, f), want) << v;
        }
    }
}

// Values of the sizes that programs print with a few places: random
// significands from 1e-25 to 1e25, and the cases where rounding at the last
// place carries through all digits or meets an exact tie.
template <class F>
std::vector<F> moderate_values(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<F> out;
    for (size_t i = 0; i < count; ++i) {
        const int e = static_cast<int>(rng() % 51) - 25;
        // The top 53 bits of the random number fit a double exactly, and scaling by 2^-53 gives a
        // fraction in [0, 1) before the power of ten is applied.
        out.push_back(
            static_cast<F>(std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, e)));
    }
    for (int p = 0; p <= 19; ++p) {
        const double unit = std::pow(10.0, -p);
        // With p = 0 the halves are exact ties. Most later units are inexact in binary, so the
        // values fall just beside a tie, where a rough rounding would pick the wrong side. 1 -
        // unit / 2 with p = 2 is about 0.995, at the edge between 0.99 and 1.00.
        for (double v : {9.5 * unit, 0.5 * unit, 1.5 * unit, 2.5 * unit, 0.49999999 * unit,
                         0.50000001 * unit, 99.999999999999 - unit / 3, 1 - unit / 2})
            out.push_back(static_cast<F>(v));
    }
    // The powers run past 2^64, so the integer part outgrows a 64-bit word. From 2^53 on, adding
    // 0.5 or taking away 0.25 rounds back to v itself.
    for (int e = 0; e <= 66; ++e) {
        const double v = std::ldexp(1.0, e);
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 2 * v), v + 0.5, v - 0.25})
            out.push_back(static_cast<F>(w));
    }
    return out;
}

TEST(Flt2Dec, ExactFixedModerateAgainstSnprintf) {
    char want[512];
    for (double v : moderate_values<double>(20000, 31)) {
        for (int f : {0, 1, 2, 3, 6, 9, 12, 17, 19, 20}) {
            std::snprintf(want, sizeof want, "%.*f", f, v);
            ASSERT_EQ(exact_fixed(v, f), want) << "%." << f << "f";
            std::snprintf(want, sizeof want, "%.*f", f, -v);
            ASSERT_EQ(exact_fixed(-v, f), want) << "%." << f << "f";
        }
    }
    for (float v : moderate_values<float>(5000, 32)) {
        for (int f : {0, 1, 3, 6, 10, 19}) {
            std::snprintf(want, sizeof want, "%.*f", f, static_cast<double>(v));
            ASSERT_EQ(exact_fixed(v, f), want) << "%." << f << "f";
        }
    }
}

// The integer method gives exactly what Dragon gives, digits and exponent,
// for every place it takes and buffers of every length; it answers most
// moderate values itself.
TEST(Flt2Dec, FixedAgreesWithDragon) {
    std::mt19937_64 rng(33);
    size_t answered = 0, asked = 0;
    u8 a[64], b[64];
    for (double v : moderate_values<double>(20000, 34)) {
        v = std::fabs(v);
        if (v == 0) continue;
        const auto d = f2d::decoder::decode(v).full.finite;
        // limit is the power of ten of the last place wanted: -2 means two places after the point.
        const auto limit = static_cast<zelk::i16>(-static_cast<int>(rng() % 20));
        // About a quarter of the values get a buffer of 1 to 30 bytes, so the digits end at the
        // buffer in some cases and at the limit in others.
        const size_t len = rng() % 4 == 0 ? 1 + rng() % 30 : 40;
        const auto r = fixed::format_exact_fixed(d, {a, len}, limit);
        const auto g = dragon::format_exact(d, {b, len}, limit);
        ++asked;
        if (r.outcome == fixed::Outcome::Digits) {
            ++answered;
            ASSERT_EQ(dk(a, r.digits.len, r.digits.k), dk(b, g.len, g.k))
                << v << " limit " << limit << " len " << len;
        } else if (r.outcome == fixed::Outcome::Zero) {
            ++answered;
            // The first digit stands at 10^(k-1), so k <= limit means it lies below the last place
            // wanted. For 0.004 with limit -2, k is -2 and the digit is at 10^-3.
            ASSERT_LE(g.k, limit) << v;
        }
    }
    // The method may decline a value, and such values are not compared. Without this bound, a
    // method that declined everything would pass.
    EXPECT_GT(answered, asked * 3 / 4);
}

// Every half value: exact forms against snprintf of the same value as a
// double, shortest form against the shortest decimal found by brute force.
TEST(Flt2Dec, EveryHalfValue) {
    char want[256];
    // The patterns 1 to 0x7bff are all the positive finite half values, subnormals included. Each
    // converts exactly to float and to double, so printf shows the same number.
    for (uint32_t b = 1; b < 0x7c00; ++b) {
        f16 h{static_cast<uint16_t>(b)};
        double v = zn::f16_to_f32(h);
        for (int p : {0, 1, 2, 3, 4, 6, 10}) {
            std::snprintf(want, sizeof want, "%.*e", p, v);
            ASSERT_EQ(dk_of_exp_text(exact_exp(h, p + 1)), dk_of_exp_text(want)) << want;
            std::snprintf(want, sizeof want, "%.*f", p, v);
            ASSERT_EQ(exact_fixed(h, p), want) << want;
        }
    }
}

// The shortest decimal that rounds back to each half value, found by trying
// every length; among candidates of one length the nearest, a tie to even.
// Values are compared exactly as integers in units of 2^-25 × 10^-14.
std::string brute_shortest_f16(uint16_t b) {
    using u128 = unsigned __int128;
    auto units = [](uint16_t bits) -> u128 {  // value in units of 2^-25
        uint32_t e = (bits >> 10) & 0x1f, m = bits & 0x3ff;
        // A subnormal is m × 2^-24, so 2m units. A normal value is (1024 + m) × 2^(e-25), so the
        // significand shifted by e; 1.0 has e = 15 and gives 2^25 units.
        if (e == 0) return u128(m) << 1;
        return u128(m | 0x400) << e;
    };
    // The factor keeps candidates down to 10^-14 whole, so no comparison rounds. The largest value
    // stays below 2^88 and fits 128 bits.
    const u128 SCALE = u128(100000000000000ull);  // 10^14
    u128 v = units(b) * SCALE;
    u128 lo = (units(b) + units(b - 1)) * SCALE / 2;  // b >= 1
    // The largest half value is 65504. Its upper bound is taken as if 65536, which is 2^41 units,
    // came next, so the interval ends at 65520.
    u128 hi = (units(b) + (b + 1 == 0x7c00 ? (u128(1) << 41) : units(b + 1))) * SCALE / 2;
    // Reading rounds a tie to the even significand, so both ends of the interval belong to an even
    // value and neither to an odd one.
    bool even = (b & 1) == 0;
    auto inside = [&](u128 c) { return even ? (c >= lo && c <= hi) : (c > lo && c < hi); };
    // Decimal candidates c = n × 10^q, in the same units: n × 10^(q+14) × 2^25.
    for (int len = 1; len <= 6; ++len) {
        for (int q = -22; q <= 5; ++q) {
            if (q + 14 < 0) continue;
            u128 unit = (u128(1) << 25);
            for (int i = 0; i < q + 14; ++i) unit *= 10;
            // n0 and n0 + 1 are the multiples of 10^q on either side of the value. If any multiple
            // lies inside the interval, one of these two does, so no others need trying.
            u128 n0 = v / unit;
            u128 lo_n = 1, hi_n = 9;
            // The bounds admit exactly the numbers of len digits: for len = 3, 100 to 999.
            for (int i = 1; i < len; ++i) lo_n *= 10, hi_n = hi_n * 10 + 9;
            std::string best;
            u128 best_dist = ~u128(0);
            for (u128 n = n0; n <= n0 + 1; ++n) {
                if (n < lo_n || n > hi_n) continue;
                u128 c = n * unit;
                if (!inside(c)) continue;
                u128 dist = c > v ? c - v : v - c;
                if (dist < best_dist || (dist == best_dist && n % 2 == 0)) {
                    best_dist = dist;
                    std::string digits = std::to_string(static_cast<unsigned long long>(n));
                    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
                    // n × 10^q with len digits equals 0.n × 10^(q+len), the form of dk. 6e-8 has n
                    // = 6 and q = -8, so k = -7.
                    best = digits + " " + std::to_string(q + len);
                }
            }
            // Lengths are tried from one upwards, so the first hit has the fewest digits.
            if (!best.empty()) return best;
        }
    }
    return "none";
}

TEST(Flt2Dec, EveryHalfValueShortest) {
    for (uint32_t b = 1; b < 0x7c00; ++b) {
        f16 h{static_cast<uint16_t>(b)};
        std::string want = brute_shortest_f16(static_cast<uint16_t>(b));
        ASSERT_EQ(ours_shortest(h), want) << "bits " << b << " " << zn::f16_to_f32(h);
        ASSERT_EQ(dragon_shortest(h), want) << "bits " << b;
        ASSERT_EQ(schubfach_shortest(h), want) << "bits " << b;
    }
}

TEST(Flt2Dec, PiecesReportShortBuffers) {
    u8 buf[f2d::MAX_SIG_DIGITS];
    f2d::Part parts[4];
    auto f = f2d::to_shortest_str(-1234.5, f2d::Sign::Minus, 3, {buf, sizeof buf}, {parts, 4});
    EXPECT_EQ(f.len(), 9u);  // -1234.500
    u8 out[9];
    EXPECT_TRUE(f.write({out, 9}).is_some());
    // Eight bytes are one too few for "-1234.500", and write reports that with none instead of a
    // shorter count.
    EXPECT_TRUE(f.write({out, 8}).is_none());
    // The number 0 still takes one digit, whereas zero(7) below is a run of seven zeros and not
    // the number seven.
    EXPECT_EQ(f2d::Part::number(0).len(), 1u);
    EXPECT_EQ(f2d::Part::number(65535).len(), 5u);
    EXPECT_EQ(f2d::Part::zero(7).len(), 7u);
}

}  // namespace
