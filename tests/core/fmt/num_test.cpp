// Integer formatting against independent peers: std::to_chars for digits in
// every radix, snprintf for the flag and width combinations it shares (and
// for the padding of fixed-point floats, which shares the fill code).
#include "core/src/fmt/num.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "core/fmt/support.hpp"
#include "core/src/fmt/float.hpp"

namespace {

namespace zf = zelk::core::fmt;
using fmt_test::fmt;
using zelk::i128;
using zelk::u128;
using zf::format_args;

template <class T>
std::string to_chars_str(T v, int base, bool upper = false) {
    // Base 2 is the longest case: 64 digits and a sign, well within 160.
    char buf[160];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    // to_chars writes no terminator, so the end of the text is taken from the returned pointer.
    std::string s(buf, r.ptr);
    // to_chars prints hexadecimal digits in lower case. The cast to unsigned char is needed
    // because toupper is undefined for negative char values.
    if (upper)
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// 128-bit values: schoolbook conversion, one digit per division.
std::string u128_str(u128 v, unsigned base = 10) {
    std::string s;
    // The loop body runs once before the test, so zero gives "0" and not an empty string.
    do {
        // Remainders arrive lowest digit first, so each goes in front: 123 yields 3, then 2, then
        // 1.
        s.insert(s.begin(), "0123456789abcdef"[static_cast<unsigned>(v % base)]);
        v /= base;
    } while (v != 0);
    return s;
}

// Collects the limits of T, small values around changes of length, powers of ten and random
// values. Constants too large for a narrow type wrap in the cast, so 1000 becomes 232 as uint8_t.
// That is harmless, since the expected text is made from the wrapped value.
template <class T>
std::vector<T> samples() {
    std::vector<T> v = {std::numeric_limits<T>::max(), std::numeric_limits<T>::min()};
    for (long long x : {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000})
        v.push_back(static_cast<T>(x));
    if constexpr (std::is_signed_v<T>) {
        v.push_back(-1);
        // One above the minimum is the lowest value whose negation still fits the type.
        v.push_back(static_cast<T>(std::numeric_limits<T>::min() + 1));
    }
    // Every power of ten and its neighbours.
    for (unsigned long long p = 10;
         p <= static_cast<unsigned long long>(std::numeric_limits<T>::max()); p *= 10) {
        v.push_back(static_cast<T>(p - 1));
        v.push_back(static_cast<T>(p));
        if constexpr (std::is_signed_v<T>) v.push_back(static_cast<T>(-static_cast<T>(p)));
        // Leaves before p *= 10 can wrap. For uint64_t this happens at 10^19: another step would
        // overflow to a smaller number and the loop condition could hold again.
        if (p > std::numeric_limits<unsigned long long>::max() / 10) break;
    }
    std::mt19937_64 rng(42);
    for (int i = 0; i < 2000; ++i) {
        // A plain 64-bit random number is nearly always close to full length. Shifting by 0 to 63
        // bits spreads the samples over all lengths.
        unsigned long long r = rng() >> (rng() % 64);  // all magnitudes
        v.push_back(static_cast<T>(r));
    }
    return v;
}

template <class T>
void check_radixes() {
    using U = std::make_unsigned_t<T>;
    for (T v : samples<T>()) {
        // Hexadecimal, octal and binary show the two's complement bits without a sign, so the
        // expected text comes from the unsigned value: int8_t -1 is "ff". Decimal uses v itself.
        U bits = static_cast<U>(v);
        // The unary plus promotes an 8-bit value to int, so a failure prints a number and not a
        // character.
        ASSERT_EQ(fmt(format_args<"{}">(v)), to_chars_str(v, 10)) << +v;
        ASSERT_EQ(fmt(format_args<"{:?}">(v)), to_chars_str(v, 10)) << +v;
        ASSERT_EQ(fmt(format_args<"{:x}">(v)), to_chars_str(bits, 16)) << +v;
        ASSERT_EQ(fmt(format_args<"{:X}">(v)), to_chars_str(bits, 16, true)) << +v;
        ASSERT_EQ(fmt(format_args<"{:o}">(v)), to_chars_str(bits, 8)) << +v;
        ASSERT_EQ(fmt(format_args<"{:b}">(v)), to_chars_str(bits, 2)) << +v;
        ASSERT_EQ(fmt(format_args<"{:x?}">(v)), to_chars_str(bits, 16)) << +v;
        ASSERT_EQ(fmt(format_args<"{:#X?}">(v)), "0x" + to_chars_str(bits, 16, true)) << +v;
        // 40 bytes hold the longest decimal text of a 128-bit integer: a sign and 39 digits.
        uint8_t buf[40];
        zelk::Str s = zf::num::format_into(v, buf);
        ASSERT_EQ(std::string(s.ptr, s.len), to_chars_str(v, 10));
        // The text ends flush with the end of the buffer, so its start moves with its length.
        // Callers have to use the returned pointer, not buf.
        ASSERT_EQ(s.ptr + s.len, reinterpret_cast<const char*>(buf + 40));
    }
}

// long long, size_t and ptrdiff_t may have the same width as one of the fixed-size types and still
// be distinct types, so each has to format in its own right.
TEST(IntegerDigits, EveryWidthAndRadixAgainstToChars) {
    check_radixes<uint8_t>();
    check_radixes<uint16_t>();
    check_radixes<uint32_t>();
    check_radixes<uint64_t>();
    check_radixes<int8_t>();
    check_radixes<int16_t>();
    check_radixes<int32_t>();
    check_radixes<int64_t>();
    check_radixes<long long>();
    check_radixes<unsigned long long>();
    check_radixes<size_t>();
    check_radixes<ptrdiff_t>();
}

// Digit counts come from the bit width: every width from 0 to the type's, at
// both ends (2^k - 1 and 2^k) and with random low bits, in every radix and
// case, against to_chars; 128-bit values against the schoolbook.
template <class T>
void check_bit_widths(std::mt19937_64& rng) {
    using U = typename std::conditional_t<sizeof(T) == 16, std::type_identity<u128>,
                                          std::make_unsigned<T>>::type;
    constexpr unsigned BITS = 8 * sizeof(T);
    // Picks the reference by size: 128-bit values go through the schoolbook conversion, narrower
    // ones through to_chars.
    auto str = [](U u, unsigned base, bool upper = false) {
        std::string s;
        if constexpr (sizeof(T) == 16) {
            s = u128_str(u, base);
            if (upper)
                for (char& c : s)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            s = to_chars_str(u, static_cast<int>(base), upper);
        }
        return s;
    };
    for (unsigned k = 0; k <= BITS; ++k) {
        // Shifting by the full width is undefined, so the last round uses all ones instead. For k
        // = 3, top is 7.
        U top = k == BITS ? U(~U{0}) : U((U{1} << k) - 1);
        u128 r = (static_cast<u128>(rng()) << 64) | rng();
        // For k = 3 the values are 7, 8, a random number up to 7, and 4, the smallest that needs
        // three bits. At the full width top + 1 wraps to 0.
        for (U u : {top, U(top + 1), U(top & static_cast<U>(r)), U((top >> 1) + 1)}) {
            T v = static_cast<T>(u);
            std::string dec;
            if constexpr (sizeof(T) == 16) {
                // The magnitude is formed as 0 - u in the unsigned type. Negating the minimum in
                // the signed type would overflow.
                bool neg = static_cast<T>(u) < 0;
                dec = (neg ? "-" : "") + u128_str(neg ? U(0 - u) : u);
            } else {
                dec = to_chars_str(v, 10);
            }
            ASSERT_EQ(fmt(format_args<"{}">(v)), dec) << k;
            uint8_t buf[40];
            zelk::Str d = zf::num::format_into(v, buf);
            ASSERT_EQ(std::string(d.ptr, d.len), dec) << k;
            ASSERT_EQ(fmt(format_args<"{:x}">(v)), str(u, 16)) << k;
            ASSERT_EQ(fmt(format_args<"{:X}">(v)), str(u, 16, true)) << k;
            ASSERT_EQ(fmt(format_args<"{:o}">(v)), str(u, 8)) << k;
            ASSERT_EQ(fmt(format_args<"{:b}">(v)), str(u, 2)) << k;
            ASSERT_EQ(fmt(format_args<"{:#X?}">(v)), "0x" + str(u, 16, true)) << k;
            // Zero padding to the full width keeps every leading zero.
            std::string hex = str(u, 16);
            // Four bits make one hex digit and "0x" adds two characters, so the width is BITS / 4
            // + 2. For uint8_t 5 that is 4, and the text is "0x05".
            ASSERT_EQ(fmt(format_args<"{:#01$x}">(v, BITS / 4 + 2)),
                      "0x" + std::string(BITS / 4 - hex.size(), '0') + hex)
                << k;
        }
    }
}

TEST(IntegerDigits, EveryBitWidthInEveryRadix) {
    // One generator runs through all rounds and types, so each round gets fresh low bits and the
    // whole sequence is still repeatable.
    std::mt19937_64 rng(3);
    for (int round = 0; round < 20; ++round) {
        check_bit_widths<uint8_t>(rng);
        check_bit_widths<int16_t>(rng);
        check_bit_widths<uint32_t>(rng);
        check_bit_widths<int32_t>(rng);
        check_bit_widths<uint64_t>(rng);
        check_bit_widths<int64_t>(rng);
        check_bit_widths<u128>(rng);
        check_bit_widths<i128>(rng);
    }
}

TEST(IntegerDigits, OneHundredTwentyEightBits) {
    std::vector<u128> values = {0, 1, ~u128{0}, u128{1} << 64, (u128{1} << 64) - 1};
    u128 p = 1;
    // 10^38 is the largest power of ten below 2^128. The multiplication after the last round
    // wraps, which is defined for unsigned values, and its result is not used.
    for (int i = 0; i <= 38; ++i, p *= 10) {
        values.push_back(p);
        values.push_back(p - 1);
        values.push_back(p + 1);
    }
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5000; ++i) {
        u128 v = (static_cast<u128>(rng()) << 64) | rng();
        // The shift of 0 to 127 bits makes short values as common as long ones.
        values.push_back(v >> (rng() % 128));
    }
    for (u128 v : values) {
        ASSERT_EQ(fmt(format_args<"{}">(v)), u128_str(v));
        ASSERT_EQ(fmt(format_args<"{:x}">(v)), u128_str(v, 16));
        ASSERT_EQ(fmt(format_args<"{:o}">(v)), u128_str(v, 8));
        ASSERT_EQ(fmt(format_args<"{:b}">(v)), u128_str(v, 2));
        i128 s = static_cast<i128>(v);
        // Subtracting in u128 gives the magnitude even for the minimum, whose absolute value does
        // not fit i128.
        std::string mag = u128_str(s < 0 ? 0 - static_cast<u128>(s) : static_cast<u128>(s));
        ASSERT_EQ(fmt(format_args<"{}">(s)), (s < 0 ? "-" : "") + mag);
        uint8_t buf[40];
        zelk::Str t = zf::num::format_into(s, buf);
        ASSERT_EQ(std::string(t.ptr, t.len), (s < 0 ? "-" : "") + mag);
    }
}

// A macro rather than a function keeps the format a literal next to its argument, so the compiler
// can match their types. The lambda has a buffer of its own and makes the whole thing an
// expression that fits inside ASSERT_EQ.
#define SNP(F, X)                      \
    ([&] {                             \
        char b_[128];                  \
        snprintf(b_, sizeof b_, F, X); \
        return std::string(b_);        \
    }())

// Flags that printf shares, on every sample: sign, zero padding, width,
// left alignment and the hexadecimal prefix (printf drops it for 0).
TEST(IntegerOptions, AgainstSnprintf) {
    for (long long v : samples<long long>()) {
        // "%llx" and "%llo" take an unsigned argument, so the hexadecimal and octal checks use the
        // same bits through u.
        unsigned long long u = static_cast<unsigned long long>(v);
        ASSERT_EQ(fmt(format_args<"{:+}">(v)), SNP("%+lld", v));
        ASSERT_EQ(fmt(format_args<"{:08}">(v)), SNP("%08lld", v));
        ASSERT_EQ(fmt(format_args<"{:+025}">(v)), SNP("%+025lld", v));
        ASSERT_EQ(fmt(format_args<"{:<12}|">(v)), SNP("%-12lld|", v));
        ASSERT_EQ(fmt(format_args<"{:>12}">(v)), SNP("%12lld", v));
        ASSERT_EQ(fmt(format_args<"{:12}">(v)), SNP("%12lld", v));
        ASSERT_EQ(fmt(format_args<"{:+24}">(v)), SNP("%+24lld", v));
        ASSERT_EQ(fmt(format_args<"{:020x}">(u)), SNP("%020llx", u));
        ASSERT_EQ(fmt(format_args<"{:>20X}">(u)), SNP("%20llX", u));
        ASSERT_EQ(fmt(format_args<"{:<20o}|">(u)), SNP("%-20llo|", u));
        if (u != 0) {
            ASSERT_EQ(fmt(format_args<"{:#x}">(u)), SNP("%#llx", u));
            // The width includes the "0x", and the zeros go between prefix and digits on both
            // sides.
            ASSERT_EQ(fmt(format_args<"{:#020x}">(u)), SNP("%#020llx", u));
            ASSERT_EQ(fmt(format_args<"{:#24x}">(u)), SNP("%#24llx", u));
        }
    }
}

// Padding of numbers goes out in runs of up to 64 bytes: every width up to
// well past two runs, with zeros, spaces and an ASCII fill, against printf
// (integers and fixed-point floats) or a built string.
TEST(IntegerOptions, LongPaddingAgainstSnprintf) {
    // Large enough for the widest case, 200 characters with the bar and the terminator, so
    // snprintf cuts nothing.
    char b[512];
    for (int w = 0; w <= 200; ++w) {
        for (long long v : {0LL, 7LL, -42LL, 1234567LL, std::numeric_limits<long long>::min()}) {
            // printf takes the star's width ahead of the value, while the format string here names
            // it as argument 1 after the value.
            snprintf(b, sizeof b, "%0*lld", w, v);
            ASSERT_EQ(fmt(format_args<"{:01$}">(v, w)), b) << w;
            snprintf(b, sizeof b, "%*lld|", w, v);
            ASSERT_EQ(fmt(format_args<"{:>1$}|">(v, w)), b) << w;
            snprintf(b, sizeof b, "%-*lld|", w, v);
            ASSERT_EQ(fmt(format_args<"{:<1$}|">(v, w)), b) << w;
            // An eighth has at most three decimals, as in 7 / 8 = 0.875, so ".3" prints it exactly
            // and rounding plays no part in the comparison.
            snprintf(b, sizeof b, "%+0*.3f", w, static_cast<double>(v) / 8);
            ASSERT_EQ(fmt(format_args<"{:+01$.3}">(static_cast<double>(v) / 8, w)), b) << w;
            // The magnitude is taken in unsigned arithmetic because the minimum cannot be negated
            // as a long long.
            std::string digits = std::to_string(v < 0 ? 0 - static_cast<unsigned long long>(v)
                                                      : static_cast<unsigned long long>(v));
            size_t len = digits.size() + (v < 0);
            // The comparison comes first because the subtraction is unsigned: a number longer than
            // the width would otherwise give an enormous padding.
            size_t d = static_cast<size_t>(w) > len ? static_cast<size_t>(w) - len : 0;
            // printf cannot centre, so the text is built here. The odd place goes to the right:
            // -42 in width 6 leaves three and gives "*-42**".
            std::string centred =
                std::string(d / 2, '*') + (v < 0 ? "-" : "") + digits + std::string(d - d / 2, '*');
            ASSERT_EQ(fmt(format_args<"{:*^1$}">(v, w)), centred) << w;
        }
        unsigned long long u = 0xabcdefULL;
        snprintf(b, sizeof b, "%#0*llx", w, u);
        ASSERT_EQ(fmt(format_args<"{:#01$x}">(u, w)), b) << w;
    }
}

// An output that fails inside the padding ends the number there: no digits
// follow, and the error comes back.
TEST(IntegerOptions, FailureInsidePaddingStopsTheNumber) {
    // The digits start after 148 characters in both forms, so each budget runs out earlier. 0
    // refuses the first write, 1 leaves room for the sign alone, and 64 and 65 lie around the end
    // of a 64-byte run.
    for (size_t budget : {0, 1, 3, 64, 65, 100}) {
        fmt_test::StringOut out;
        out.budget = budget;
        EXPECT_TRUE(zf::write(out, format_args<"{:0150}">(-42)).is_err()) << budget;
        EXPECT_LE(out.s.size(), budget);
        EXPECT_EQ(out.s.find("42"), std::string::npos) << budget;
        // The same with space padding, where no sign comes before the fill.
        fmt_test::StringOut spaces;
        spaces.budget = budget;
        EXPECT_TRUE(zf::write(spaces, format_args<"{:>150}">(42)).is_err()) << budget;
        EXPECT_EQ(spaces.s.find("42"), std::string::npos) << budget;
    }
}

struct Case {
    std::string got, want;
};

TEST(IntegerOptions, DocumentedCases) {
    // Exponent forms round half to even on the exact integer: 1235 with two decimals gives 1.24e3
    // and 1225 gives 1.22e3, while 1051 with one decimal is past the tie and gives 1.1e3. 999 with
    // one decimal carries to 1.0e3. Widths count sign and prefix: "{:#08b}" of 5 is "0b" and six
    // digits.
    const Case cases[] = {
        {fmt(format_args<"{}">(0)), "0"},
        {fmt(format_args<"{}">(std::numeric_limits<int64_t>::min())), "-9223372036854775808"},
        {fmt(format_args<"{}">(~u128{0})), "340282366920938463463374607431768211455"},
        {fmt(format_args<"{}">(static_cast<u128>(10000000000000000ull))), "10000000000000000"},
        {fmt(format_args<"{}">(std::numeric_limits<i128>::min())),
         "-170141183460469231731687303715884105728"},
        {fmt(format_args<"{:x}">(int32_t{-1})), "ffffffff"},
        {fmt(format_args<"{:#x}">(int32_t{-1})), "0xffffffff"},
        {fmt(format_args<"{:x}">(int8_t{-1})), "ff"},
        {fmt(format_args<"{:#08b}">(5)), "0b000101"},
        {fmt(format_args<"{:x?}">(255)), "ff"},
        {fmt(format_args<"{:#x?}">(255)), "0xff"},
        {fmt(format_args<"{:X?}">(255)), "FF"},
        {fmt(format_args<"{:#o}">(8)), "0o10"},
        {fmt(format_args<"{:#b}">(0)), "0b0"},
        {fmt(format_args<"{:#?}">(255)), "255"},
        {fmt(format_args<"{:^7}|">(42)), "  42   |"},
        {fmt(format_args<"{:*<6}|">(-5)), "-5****|"},
        {fmt(format_args<"{:→>4}">(7)), "→→→7"},
        {fmt(format_args<"{:#010x}">(42)), "0x0000002a"},
        {fmt(format_args<"{:+#x}">(42)), "+0x2a"},
        {fmt(format_args<"{:+}">(0)), "+0"},
        {fmt(format_args<"{:.3}">(42)), "42"},  // precision is ignored
        {fmt(format_args<"{:-}">(42)), "42"},
        // Exponent forms.
        {fmt(format_args<"{:e}">(1200)), "1.2e3"},
        {fmt(format_args<"{:e}">(1000)), "1e3"},
        {fmt(format_args<"{:e}">(0)), "0e0"},
        {fmt(format_args<"{:.2E}">(1234)), "1.23E3"},
        {fmt(format_args<"{:.2e}">(1235)), "1.24e3"},
        {fmt(format_args<"{:.2e}">(1225)), "1.22e3"},
        {fmt(format_args<"{:.1e}">(999)), "1.0e3"},
        {fmt(format_args<"{:.3e}">(5)), "5.000e0"},
        {fmt(format_args<"{:.3e}">(-5)), "-5.000e0"},
        {fmt(format_args<"{:>10.3e}|">(-5)), "  -5.000e0|"},
        {fmt(format_args<"{:010.3e}">(-5)), "-005.000e0"},
        {fmt(format_args<"{:+.1e}">(5)), "+5.0e0"},
        {fmt(format_args<"{:e}">(-1234)), "-1.234e3"},
        // Two exponent digits from 10 on.
        {fmt(format_args<"{:e}">(10'000'000'000LL)), "1e10"},
        {fmt(format_args<"{:e}">(12'345'678'901LL)), "1.2345678901e10"},
        {fmt(format_args<"{:.1E}">(99'999'999'999LL)), "1.0E11"},
        {fmt(format_args<"{:e}">(9'999'999'999LL)), "9.999999999e9"},
        {fmt(format_args<"{:08e}">(-1234)), "-1.234e3"},
        {fmt(format_args<"{:09e}">(-1234)), "-01.234e3"},
        {fmt(format_args<"{:e}">(std::numeric_limits<uint64_t>::max())),
         "1.8446744073709551615e19"},
        {fmt(format_args<"{:.0e}">(std::numeric_limits<uint64_t>::max())), "2e19"},
        {fmt(format_args<"{:.0e}">(25)), "2e1"},
        {fmt(format_args<"{:.0e}">(35)), "4e1"},
        {fmt(format_args<"{:.1e}">(1050)), "1.0e3"},
        {fmt(format_args<"{:.1e}">(1051)), "1.1e3"},
        {fmt(format_args<"{:E}">(~u128{0})), "3.40282366920938463463374607431768211455E38"},
        {fmt(format_args<"{:.2e}">(~u128{0})), "3.40e38"},
        {fmt(format_args<"{:e}">(static_cast<u128>(1) << 100)),
         "1.267650600228229401496703205376e30"},
        {fmt(format_args<"{:.40e}">(u128{7})), "7." + std::string(40, '0') + "e0"},
        {fmt(format_args<"{:e}">(std::numeric_limits<i128>::min())),
         "-1.70141183460469231731687303715884105728e38"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatInto, RightAlignedInTheBuffer) {
    uint8_t buf[40];
    zelk::Str s = zf::num::format_into(-42, buf);
    // Three characters at the end of a 40-byte buffer start at 37.
    EXPECT_EQ(s.ptr, reinterpret_cast<const char*>(buf + 37));
    EXPECT_EQ(std::string(s.ptr, s.len), "-42");
    uint8_t b20[20];
    // The last argument is where the text ends, not the size of the buffer: seven digits ending
    // before offset 15 start at 8, and the bytes from 15 on lie outside the result.
    zelk::Str t = zf::num::fmt_u64(1234567, b20, 15);
    EXPECT_EQ(std::string(t.ptr, t.len), "1234567");
    EXPECT_EQ(t.ptr, reinterpret_cast<const char*>(b20 + 8));
}

}  // namespace
