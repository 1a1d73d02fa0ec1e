// Display, Debug, LowerExp and UpperExp of floats through the engine: the
// choice of form, signs, special values and padding, against glibc's printf
// and std::to_chars where they print the same thing.

#include "core/src/fmt/float.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "../num/float_peers.hpp"
#include "core/src/num/error.hpp"
#include "core/src/num/float_parse.hpp"
#include "support.hpp"

namespace {

using fmt_test::fmt;
using zelk::core::fmt::format_args;
namespace zn = zelk::core::num;
using zn::f16;

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Writes into a fixed 2048-byte buffer, where snprintf would cut anything longer. The one use, the
// largest double with "%.0f", needs 309 digits.
std::string snp(const char* f, double v) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
// The buffer has room for the p requested decimals plus 400 bytes, which covers the up to 309
// integer digits of a double, the sign, the point and the terminator. snprintf returns the length
// without the terminator, and resizing to it drops the unused tail.
std::string snp(const char* f, int p, double v) {
    std::string buf(p + 400, '\0');
    buf.resize(std::snprintf(buf.data(), buf.size(), f, p, v));
    return buf;
}

// printf's exponent "e+05" as "e5", "e-05" as "e-5".
std::string exp_form(std::string s) {
    // Text without an exponent letter, such as "inf" or "nan", comes back as it is. The search
    // finds either case, so one helper serves both "%e" and "%E".
    size_t e = s.find_first_of("eE");
    if (e == std::string::npos) return s;
    std::string head = s.substr(0, e + 1);
    std::string x = s.substr(e + 1);
    // The sign is remembered before it is erased, so the zeros behind it can be stripped.
    // "1.50e-07" splits into "1.50e" and "-07", the latter becomes "7", and the result is
    // "1.50e-7". The loop leaves one digit standing, so "e+00" gives "e0".
    bool neg = x[0] == '-';
    if (x[0] == '+' || x[0] == '-') x.erase(0, 1);
    while (x.size() > 1 && x[0] == '0') x.erase(0, 1);
    return head + (neg ? "-" : "") + x;
}

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Display stays in positional form at both ends of the range, with no switch to an exponent.
// Without a precision it prints the shortest digits that read back as the same value.
TEST(FloatFmt, Display) {
    EXPECT_EQ(fmt(format_args<"{}">(1.0)), "1");
    EXPECT_EQ(fmt(format_args<"{}">(0.1)), "0.1");
    EXPECT_EQ(fmt(format_args<"{}">(1e21)), "1000000000000000000000");
    EXPECT_EQ(fmt(format_args<"{}">(1.5e-7)), "0.00000015");
    // All 309 integer digits: the shortest 17 and zeros.
    EXPECT_EQ(fmt(format_args<"{}">(std::numeric_limits<double>::max())),
              "17976931348623157" + std::string(292, '0'));
    // A precision, even 0, asks for the exact decimal value. The digits after the 17th are then
    // the real ones that glibc prints, not the zeros of the shortest form.
    EXPECT_EQ(fmt(format_args<"{:.0}">(std::numeric_limits<double>::max())),
              snp("%.0f", std::numeric_limits<double>::max()));
    // The sign of zero is printed, so the sign has to come from the sign bit: a comparison with 0
    // would miss it.
    EXPECT_EQ(fmt(format_args<"{}">(-0.0)), "-0");
    EXPECT_EQ(fmt(format_args<"{:+}">(1.0)), "+1");
    EXPECT_EQ(fmt(format_args<"{:+}">(0.0)), "+0");
    EXPECT_EQ(fmt(format_args<"{}">(NaN)), "NaN");
    // NaN prints without a sign, whatever its sign bit or the + flag says, while infinities keep
    // theirs.
    EXPECT_EQ(fmt(format_args<"{:+}">(-NaN)), "NaN");
    EXPECT_EQ(fmt(format_args<"{}">(INF)), "inf");
    EXPECT_EQ(fmt(format_args<"{}">(-INF)), "-inf");
    EXPECT_EQ(fmt(format_args<"{:+}">(INF)), "+inf");
    EXPECT_EQ(fmt(format_args<"{}">(9007199254740992.0)), "9007199254740992");
    // The shortest digits depend on the type. Widened to double, 0.3f is about 0.30000001192 and
    // would need many more digits, so a float must be handled at its own precision.
    EXPECT_EQ(fmt(format_args<"{}">(0.3f)), "0.3");
    EXPECT_EQ(fmt(format_args<"{}">(16777216.0f)), "16777216");
}

// 0.125 and 0.375 are exact in binary, so cutting them to two places is a true tie. It goes to the
// even digit: 0.12 and 0.38. With no places, 0.5 gives 0 while 1.5 and 2.5 both give 2.
TEST(FloatFmt, Precision) {
    EXPECT_EQ(fmt(format_args<"{:.2}">(0.125)), "0.12");
    EXPECT_EQ(fmt(format_args<"{:.2}">(0.375)), "0.38");
    EXPECT_EQ(fmt(format_args<"{:.0}">(1.0)), "1");
    EXPECT_EQ(fmt(format_args<"{:.0}">(0.5)), "0");
    EXPECT_EQ(fmt(format_args<"{:.0}">(1.5)), "2");
    EXPECT_EQ(fmt(format_args<"{:.0}">(2.5)), "2");
    EXPECT_EQ(fmt(format_args<"{:.3}">(1e-10)), "0.000");
    // The sign survives even when all the digits round to zero.
    EXPECT_EQ(fmt(format_args<"{:.3}">(-1e-10)), "-0.000");
    EXPECT_EQ(fmt(format_args<"{:.3}">(NaN)), "NaN");
    EXPECT_EQ(fmt(format_args<"{:.3}">(-INF)), "-inf");
    // "1$" takes the precision from argument 1, here the 3.
    EXPECT_EQ(fmt(format_args<"{:.1$}">(2.0, 3)), "2.000");
}

// Debug prints positional form from 1e-4 up to, but not including, 1e16 and exponent form outside
// that range. Zero is positional too. A positional whole number gets ".0", so it still reads as a
// float.
TEST(FloatFmt, Debug) {
    EXPECT_EQ(fmt(format_args<"{:?}">(1.0)), "1.0");
    EXPECT_EQ(fmt(format_args<"{:?}">(1e16)), "1e16");
    EXPECT_EQ(fmt(format_args<"{:?}">(1e15)), "1000000000000000.0");
    EXPECT_EQ(fmt(format_args<"{:?}">(1e-5)), "1e-5");
    EXPECT_EQ(fmt(format_args<"{:?}">(0.0001)), "0.0001");
    EXPECT_EQ(fmt(format_args<"{:?}">(-0.0)), "-0.0");
    EXPECT_EQ(fmt(format_args<"{:?}">(0.0)), "0.0");
    // 2^-1074 is the smallest positive double. One digit is enough to tell it from its neighbours,
    // hence 5e-324.
    EXPECT_EQ(fmt(format_args<"{:?}">(std::ldexp(1.0, -1074))), "5e-324");
    EXPECT_EQ(fmt(format_args<"{:?}">(NaN)), "NaN");
    EXPECT_EQ(fmt(format_args<"{:?}">(INF)), "inf");
    EXPECT_EQ(fmt(format_args<"{:?}">(-INF)), "-inf");
    // An explicit precision turns the choice of form off: 1e16 prints in full here, although it
    // takes an exponent without one.
    EXPECT_EQ(fmt(format_args<"{:.2?}">(1e16)), "10000000000000000.00");
    // The lower limit has to be compared in the value's own type. 1e-4f widened to double is about
    // 9.99999997e-5, below the double 1e-4, and would wrongly take the exponent form.
    EXPECT_EQ(fmt(format_args<"{:?}">(1e-4f)), "0.0001");
    EXPECT_EQ(fmt(format_args<"{:?}">(9.999999e-5f)), "9.999999e-5");
    EXPECT_EQ(fmt(format_args<"{:?}">(1e16f)), "1e16");
    // Half precision: 0.0001 rounds to 0.000100016594, the threshold itself.
    EXPECT_EQ(fmt(format_args<"{:?}">(f16{0x068e})), "0.0001");
    // One step below the threshold: 0x068d is 1677 * 2^-24, about 9.9957e-5, so it takes the
    // exponent form.
    EXPECT_EQ(fmt(format_args<"{:?}">(f16{0x068d})), "9.996e-5");
    // The largest finite half is 65504. Its neighbour below is 65472, so 65500 already identifies
    // it and the shortest digits stop at 655.
    EXPECT_EQ(fmt(format_args<"{:?}">(f16{0x7bff})), "65500.0");
    EXPECT_EQ(fmt(format_args<"{:?}">(f16{0x7c00})), "inf");
    EXPECT_EQ(fmt(format_args<"{:?}">(f16{0x0001})), "6e-8");
    EXPECT_EQ(fmt(format_args<"{}">(f16{0x3555})), "0.3333");
}

// Without a precision the mantissa has the shortest digits, and a single digit gets no point. A
// precision fixes the number of decimals, for zero as well: "0.00e0".
TEST(FloatFmt, Exponent) {
    EXPECT_EQ(fmt(format_args<"{:e}">(1234.5)), "1.2345e3");
    EXPECT_EQ(fmt(format_args<"{:.2e}">(1234.5)), "1.23e3");
    EXPECT_EQ(fmt(format_args<"{:e}">(0.0)), "0e0");
    EXPECT_EQ(fmt(format_args<"{:.2e}">(0.0)), "0.00e0");
    EXPECT_EQ(fmt(format_args<"{:E}">(1234.5)), "1.2345E3");
    EXPECT_EQ(fmt(format_args<"{:.0E}">(-0.0)), "-0E0");
    EXPECT_EQ(fmt(format_args<"{:e}">(1e-7)), "1e-7");
    // Rounding 9.9996 to three decimals carries into a new digit. The mantissa must then return to
    // 1.000 and the exponent go up by one.
    EXPECT_EQ(fmt(format_args<"{:.3e}">(9.9996)), "1.000e1");
    EXPECT_EQ(fmt(format_args<"{:e}">(NaN)), "NaN");
    // The upper-case form changes the exponent letter but leaves "inf" in lower case.
    EXPECT_EQ(fmt(format_args<"{:+E}">(INF)), "+inf");
}

// Numbers align right unless told otherwise. When centring leaves an odd number of spare places,
// the extra one goes to the right: -1.5 in width 9 has five, two before and three after.
TEST(FloatFmt, Padding) {
    EXPECT_EQ(fmt(format_args<"{:8}">(1.5)), "     1.5");
    EXPECT_EQ(fmt(format_args<"{:<8}|">(1.5)), "1.5     |");
    EXPECT_EQ(fmt(format_args<"{:^9}">(-1.5)), "  -1.5   ");
    EXPECT_EQ(fmt(format_args<"{:*>8}">(-1.5)), "****-1.5");
    // Zero padding goes between the sign and the digits, and the width counts the sign: "-", three
    // zeros and "1.50" make 8.
    EXPECT_EQ(fmt(format_args<"{:08.2}">(-1.5)), "-0001.50");
    EXPECT_EQ(fmt(format_args<"{:+010.2E}">(1234.5)), "+0001.23E3");
    // The zero flag also applies to inf and NaN, and on the next line it overrides the left
    // alignment.
    EXPECT_EQ(fmt(format_args<"{:08}">(INF)), "00000inf");
    EXPECT_EQ(fmt(format_args<"{:<08}|">(-NaN)), "00000NaN|");
    EXPECT_EQ(fmt(format_args<"{:3}">(1234.5)), "1234.5");
}

// Random values: the fixed and exponent forms with a precision, width and
// sign against glibc, the shortest exponent form against std::to_chars.
TEST(FloatFmt, AgainstPrintf) {
    // A fixed seed makes a failing value come back on the next run.
    std::mt19937_64 rng(99);
    for (int i = 0; i < 3000; ++i) {
        double v = numtest::random_finite<double>(rng);
        // Small integers divided by powers of two up to 2^19 have short, exact binary fractions.
        // They often land on exact ties at the tested precisions, which arbitrary doubles rarely
        // do.
        if (i % 3 == 0) v = std::ldexp(static_cast<double>(rng() % 100000), -(int)(rng() % 20));
        // Sizes that programs print with a few places.
        if (i % 3 == 1)
            v = std::ldexp(static_cast<double>(rng() >> 11), -53) *
                std::pow(10.0, static_cast<int>(rng() % 41) - 20) * ((rng() & 1) ? -1 : 1);
        int p = static_cast<int>(rng() % 25);
        // to_chars prints every integer digit of larger values.
        if (std::fabs(v) < 1e15) {
            ASSERT_EQ(fmt(format_args<"{}">(v)), numtest::shortest(v, std::chars_format::fixed));
        }
        ASSERT_EQ(fmt(format_args<"{:.1$}">(v, p)), snp("%.*f", p, v));
        // Sign, zero fill and a width of 30 together. Both sides grow past 30 characters when the
        // number itself is longer.
        ASSERT_EQ(fmt(format_args<"{:+030.1$}">(v, p)), snp("%+030.*f", p, v));
        ASSERT_EQ(fmt(format_args<"{:.1$e}">(v, p)), exp_form(snp("%.*e", p, v)));
        ASSERT_EQ(fmt(format_args<"{:.1$E}">(v, p)), exp_form(snp("%.*E", p, v)));
        ASSERT_EQ(fmt(format_args<"{:e}">(v)),
                  exp_form(numtest::shortest(v, std::chars_format::scientific)));
        // Passing w to snp widens it to double, which is exact, so glibc prints the digits of the
        // same value.
        float w = numtest::random_finite<float>(rng);
        ASSERT_EQ(fmt(format_args<"{:.1$}">(w, p)), snp("%.*f", p, w));
        ASSERT_EQ(fmt(format_args<"{:e}">(w)),
                  exp_form(numtest::shortest(w, std::chars_format::scientific)));
    }
}

// What programs print: prices (0 to 6 decimals), integers held in floats,
// values of every size with 17 digits, each with a sign and as a float too.
// Every form against its peer: Display and Debug against to_chars' shortest
// text (Debug as its layout rule says), the exponent form, and precisions
// 0 to 20 against glibc.
std::string debug_model(double v) {
    // The form is chosen by magnitude, so a sign cannot change it. Zero is let through to the
    // positional branch, otherwise it would come out as "0e0".
    const double m = std::fabs(v);
    if ((m != 0 && m < 1e-4) || m >= 1e16)
        return exp_form(numtest::shortest(v, std::chars_format::scientific));
    std::string s = numtest::shortest(v, std::chars_format::fixed);
    // A whole number has no point in to_chars' fixed text: 1500 gives "1500" and becomes "1500.0".
    return s.find('.') == std::string::npos ? s + ".0" : s;
}
TEST(FloatFmt, PrintedFamilies) {
    std::mt19937_64 rng(98);
    for (int i = 0; i < 6000; ++i) {
        double v;
        // i % 3 picks the family and i % 7 the number of decimals. As 3 and 7 share no factor, the
        // price family meets each of the divisors 10^0 to 10^6.
        switch (i % 3) {
            case 0:
                v = static_cast<double>(rng() % 1000000000000ull) / std::pow(10.0, i % 7);
                break;
            case 1:
                // The shift leaves between 1 and 53 bits, so each integer converts to double
                // without rounding.
                v = static_cast<double>(rng() >> (11 + rng() % 53));
                break;
            default:
                v = std::ldexp(static_cast<double>(rng() >> 11), -53) *
                    std::pow(10.0, static_cast<int>(rng() % 61) - 30);
        }
        if (rng() & 1) v = -v;
        const int p = static_cast<int>(rng() % 21);
        if (std::fabs(v) < 1e15) {
            ASSERT_EQ(fmt(format_args<"{}">(v)), numtest::shortest(v, std::chars_format::fixed));
        }
        ASSERT_EQ(fmt(format_args<"{:?}">(v)), debug_model(v));
        ASSERT_EQ(fmt(format_args<"{:e}">(v)),
                  exp_form(numtest::shortest(v, std::chars_format::scientific)));
        ASSERT_EQ(fmt(format_args<"{:.1$}">(v, p)), snp("%.*f", p, v));
        ASSERT_EQ(fmt(format_args<"{:+.1$}">(v, p)), snp("%+.*f", p, v));
        ASSERT_EQ(fmt(format_args<"{:.1$e}">(v, p)), exp_form(snp("%.*e", p, v)));
        // Values stay within about 1e30 in magnitude, far below the float maximum, so the
        // narrowing cannot give infinity.
        const float w = static_cast<float>(v);
        // The float counterpart of the 1e15 limit above: for larger values to_chars prints all
        // integer digits, while Display fills up with zeros after the shortest ones.
        if (std::fabs(w) < 1e7f) {
            ASSERT_EQ(fmt(format_args<"{}">(w)), numtest::shortest(w, std::chars_format::fixed));
        }
        ASSERT_EQ(fmt(format_args<"{:e}">(w)),
                  exp_form(numtest::shortest(w, std::chars_format::scientific)));
        ASSERT_EQ(fmt(format_args<"{:.1$}">(w, p)), snp("%.*f", p, w));
        ASSERT_EQ(fmt(format_args<"{:.1$E}">(w, p)), exp_form(snp("%.*E", p, w)));
    }
}

// Significant digits cut at every kind of place: ties at an integer place
// (to even), a carry into a new digit, a fraction that breaks a tie, and
// magnitudes at the edges of 2^64 and 10^-19.
TEST(FloatFmt, ExponentPrecisionRounding) {
    // Some traces: 125 with one decimal is the tie 1.25 and gives 1.2e2, while 1250.0000001 lies
    // just above it and gives 1.3e3. 99.5 becomes 9.95, a tie that carries to 1.0e2.
    // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64.
    const double values[] = {125.0,
                             135.0,
                             9.96,
                             99.5,
                             999999.5,
                             1250.0000001,
                             0.125,
                             0.375,
                             18446744073709549568.0,
                             18446744073709551616.0,
                             1e-19,
                             9.5e-20,
                             123456789012345678.0,
                             5e-324,
                             1.7976931348623157e308};
    for (double v : values) {
        for (int p = 0; p < 20; ++p) {
            ASSERT_EQ(fmt(format_args<"{:.1$e}">(v, p)), exp_form(snp("%.*e", p, v))) << v;
            // Ties go to even on both sides of zero, so the negated value must have the same
            // digits.
            ASSERT_EQ(fmt(format_args<"{:.1$e}">(-v, p)), exp_form(snp("%.*e", p, -v))) << v;
            ASSERT_EQ(fmt(format_args<"{:.1$}">(v, p)), snp("%.*f", p, v)) << v;
        }
    }
}

// The largest precisions: the digits end within the 1024-byte buffer and
// zeros follow, as glibc prints them.
TEST(FloatFmt, LargestPrecision) {
    // A double has a finite decimal expansion, so far enough out there are just zeros. 5e-324 is
    // the longest here in fixed form, with 1074 decimals. 65535 is the largest value a 16-bit
    // precision holds.
    for (double v : {1.0 / 3, 5e-324, 1.7976931348623157e308, -2.5}) {
        ASSERT_EQ(fmt(format_args<"{:.65535}">(v)), snp("%.*f", 65535, v));
        ASSERT_EQ(fmt(format_args<"{:.65535e}">(v)), exp_form(snp("%.*e", 65535, v)));
    }
    EXPECT_EQ(fmt(format_args<"{:.65535?}">(0.0)), "0." + std::string(65535, '0'));
}

// Error messages are padded as text. A width shorter than the message cuts nothing: the 38
// characters of the empty-integer message pass through width 32 whole. The 29 of the invalid-digit
// message get two spaces on either side in width 33.
TEST(FloatFmt, ParseErrors) {
    using zn::IntErrorKind;
    EXPECT_EQ(fmt(format_args<"{}">(zn::ParseIntError{IntErrorKind::PosOverflow})),
              "number too large to fit in target type");
    EXPECT_EQ(fmt(format_args<"{:>32}|">(zn::ParseIntError{IntErrorKind::Empty})),
              "cannot parse integer from empty string|");
    EXPECT_EQ(fmt(format_args<"[{:^33}]">(zn::ParseIntError{IntErrorKind::InvalidDigit})),
              "[  invalid digit found in string  ]");
    EXPECT_EQ(fmt(format_args<"{:?}">(zn::ParseIntError{IntErrorKind::Zero})),
              "ParseIntError { kind: Zero }");
    // The alternate flag spreads the struct over lines, with the field indented by four spaces and
    // followed by a comma.
    EXPECT_EQ(fmt(format_args<"{:#?}">(zn::ParseIntError{IntErrorKind::NegOverflow})),
              "ParseIntError {\n    kind: NegOverflow,\n}");
    EXPECT_EQ(fmt(format_args<"{}">(zn::TryFromIntError{})),
              "out of range integral type conversion attempted");
    EXPECT_EQ(fmt(format_args<"{:?}">(zn::TryFromIntError{})), "TryFromIntError(())");
    EXPECT_EQ(fmt(format_args<"{:>24}">(zn::ParseFloatError{zn::FloatErrorKind::Invalid})),
              "   invalid float literal");
    EXPECT_EQ(fmt(format_args<"{}">(zn::ParseFloatError{zn::FloatErrorKind::Empty})),
              "cannot parse float from empty string");
    EXPECT_EQ(fmt(format_args<"{:?}">(zn::ParseFloatError{zn::FloatErrorKind::Empty})),
              "ParseFloatError { kind: Empty }");
}

}  // namespace
