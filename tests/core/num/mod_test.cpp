// Integer parsing: the edge cases of the syntax and the error order, and a
// differential test against std::from_chars over every width and radix.

#include "core/src/num/mod.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "gtest/gtest.h"

namespace {

namespace zn = zelk::core::num;
using zelk::i128;
using zelk::u128;
using zn::IntErrorKind;

// Checks integer parsing by turning each outcome into a string, so that values and errors compare
// in one way. The parse helper calls from_str_radix with an explicit type, and show gives "ok"
// with the decimal value or "err" with the name of the error kind. Fixed tables pin the edge
// cases, while differential feeds random and boundary texts both to the parser and to model, which
// builds the same kind of string from std::from_chars. One generator is passed by reference
// through all the differential calls, so their order and counts decide which inputs the later ones
// see.
std::string kind(IntErrorKind k) {
    zelk::Str n = zn::error::int_error_kind_name(k);
    return "err " + std::string(n.ptr, n.len);
}

template <class T>
zelk::Result<T, zn::ParseIntError> parse(const std::string& s, unsigned radix = 10) {
    // The text goes over as pointer and length, so a zero byte put in by random_input reaches the
    // parser and does not end the text.
    return zn::from_str_radix<T>(zelk::Str(s.data(), s.size()), radix);
}

// "ok <value>" or "err <kind>", so that a mismatch shows both sides.
template <class T>
std::string show(zelk::Result<T, zn::ParseIntError> r) {
    if (r.is_err()) return kind(r.error().kind);
    char buf[64];
    auto v = r.value();
    if constexpr (sizeof(T) == 16) {
        // to_chars has no 128-bit overload in every libstdc++; print by hand.
        bool neg = false;
        // The sign test is compiled for signed types only; u128 keeps neg false.
        if constexpr (T(-1) < T(0)) neg = v < 0;
        // Negating in u128 wraps modulo 2^128, so the i128 minimum, -2^127, gives the magnitude
        // 2^127, which i128 itself cannot hold.
        u128 m = neg ? u128(0) - u128(v) : u128(v);
        std::string d;
        // Digits come out lowest first, hence the insertion at the front. The body runs once even
        // for zero, which gives "0" and not an empty text.
        do {
            d.insert(d.begin(), char('0' + int(m % 10)));
            m /= 10;
        } while (m != 0);
        return "ok " + std::string(neg ? "-" : "") + d;
    } else {
        // The result is not checked for failure: the longest 64-bit decimal has 20 characters,
        // well within buf. to_chars writes no terminator, so res.ptr marks the end.
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        return "ok " + std::string(buf, res.ptr);
    }
}

struct Case {
    const char* input;
    unsigned radix;
    // The whole string that show must return, prefix included.
    std::string expected;
};

TEST(IntParse, EdgeCases) {
    const std::string E = kind(IntErrorKind::Empty), D = kind(IntErrorKind::InvalidDigit),
                      P = kind(IntErrorKind::PosOverflow), N = kind(IntErrorKind::NegOverflow);
    // A minus sign is no sign for an unsigned type, so even "-0" is an invalid digit, while "+7"
    // is accepted. Hexadecimal "100" is 256, one past the maximum.
    const Case u8_cases[] = {
        {"255", 10, "ok 255"}, {"256", 10, P},
        {"-0", 10, D},         {"+7", 10, "ok 7"},
        {"+", 10, D},          {"-", 10, D},
        {"", 10, E},           {"ff", 16, "ok 255"},
        {"FF", 16, "ok 255"},  {"Ff", 16, "ok 255"},
        {"100", 16, P},        {"z", 36, "ok 35"},
        {"Z", 36, "ok 35"},    {"10", 36, "ok 36"},
        {"++1", 10, D},        {"1 ", 10, D},
        {" 1", 10, D},         {"1_0", 10, D},
        {"2", 2, D},           {"11111111", 2, "ok 255"},
        {"100000000", 2, P},   {"a", 10, D},
        {"g", 16, D},          {"0000000000000000000001", 10, "ok 1"},
    };
    for (const Case& c : u8_cases)
        EXPECT_EQ(show(parse<zelk::u8>(c.input, c.radix)), c.expected) << c.input;
    // The minimum has no positive counterpart: -128 must parse although 128 overflows. The same
    // edge in hexadecimal lies between -80 (-128) and -81 (-129).
    const Case i8_cases[] = {
        {"-128", 10, "ok -128"},
        {"-129", 10, N},
        {"128", 10, P},
        {"-0", 10, "ok 0"},
        {"127", 10, "ok 127"},
        {"--1", 10, D},
        {"-+1", 10, D},
        {"+-1", 10, D},
        {"-80", 16, "ok -128"},
        {"-81", 16, N},
        {"7f", 16, "ok 127"},
        {"-", 10, D},
        {"+", 10, D},
    };
    for (const Case& c : i8_cases)
        EXPECT_EQ(show(parse<zelk::i8>(c.input, c.radix)), c.expected) << c.input;
    // The two overflow cases turn on the tenth character: 999999999 fits below 2147483647, but ten
    // times that, 9999999990, does not. With "x" in tenth place the digit error wins; with a tenth
    // 9 the overflow is met first, and the sign picks its kind.
    const Case i32_cases[] = {
        {"2147483647", 10, "ok 2147483647"},
        {"2147483648", 10, P},
        {"-2147483648", 10, "ok -2147483648"},
        {"-2147483649", 10, N},
        // The tenth character is invalid although multiplying for it overflows.
        {"999999999x", 10, D},
        // The overflow at the tenth digit comes before the invalid eleventh.
        {"9999999999x", 10, P},
        {"-9999999999x", 10, N},
        {"0000000000000000000001", 10, "ok 1"},
        {"zik0zj", 36, "ok 2147483647"},
        {"zik0zk", 36, P},
    };
    for (const Case& c : i32_cases)
        EXPECT_EQ(show(parse<zelk::i32>(c.input, c.radix)), c.expected) << c.input;
    // The widest types at their limits and one step beyond. The 128-bit types are not in the
    // differential test, so their range edges are pinned here.
    EXPECT_EQ(show(parse<zelk::u64>("18446744073709551615")), "ok 18446744073709551615");
    EXPECT_EQ(show(parse<zelk::u64>("18446744073709551616")), P);
    EXPECT_EQ(show(parse<zelk::u64>("ffffffffffffffff", 16)), "ok 18446744073709551615");
    EXPECT_EQ(show(parse<u128>("340282366920938463463374607431768211455")),
              "ok 340282366920938463463374607431768211455");
    EXPECT_EQ(show(parse<u128>("340282366920938463463374607431768211456")), P);
    EXPECT_EQ(show(parse<i128>("-170141183460469231731687303715884105728")),
              "ok -170141183460469231731687303715884105728");
    EXPECT_EQ(show(parse<i128>("-170141183460469231731687303715884105729")), N);
    EXPECT_EQ(show(parse<i128>("170141183460469231731687303715884105728")), P);
}

TEST(IntParse, LeadingZerosForEveryWidth) {
    // Longer than the 39 digits of the largest u128, yet the value is 1: overflow has to be judged
    // by value, not by the number of characters.
    const std::string s = "0000000000000000000000000000000000000000000000001";
    EXPECT_EQ(show(parse<zelk::u8>(s)), "ok 1");
    EXPECT_EQ(show(parse<zelk::i8>(s)), "ok 1");
    EXPECT_EQ(show(parse<zelk::u16>(s)), "ok 1");
    EXPECT_EQ(show(parse<zelk::i16>(s)), "ok 1");
    EXPECT_EQ(show(parse<zelk::u32>(s)), "ok 1");
    EXPECT_EQ(show(parse<zelk::i32>(s)), "ok 1");
    EXPECT_EQ(show(parse<zelk::u64>(s)), "ok 1");
    EXPECT_EQ(show(parse<zelk::i64>(s)), "ok 1");
    EXPECT_EQ(show(parse<u128>(s)), "ok 1");
    EXPECT_EQ(show(parse<i128>("-" + s)), "ok -1");
}

TEST(IntParse, NonZero) {
    auto z = zn::nonzero_from_str<zelk::u32>("0");
    ASSERT_TRUE(z.is_err());
    EXPECT_EQ(z.error().kind, IntErrorKind::Zero);
    // Zero is recognised by value, so a second zero digit changes nothing.
    auto zz = zn::nonzero_from_str<zelk::u32>("00");
    ASSERT_TRUE(zz.is_err());
    EXPECT_EQ(zz.error().kind, IntErrorKind::Zero);
    // A failure of the underlying parse keeps its own kind and does not turn into Zero.
    auto bad = zn::nonzero_from_str<zelk::u32>("x");
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(bad.error().kind, IntErrorKind::InvalidDigit);
    auto v = zn::nonzero_from_str<zelk::i16>("-7");
    ASSERT_TRUE(v.is_ok());
    EXPECT_EQ(v.value().get(), -7);
}

TEST(IntParse, ErrorTexts) {
    const std::pair<IntErrorKind, const char*> texts[] = {
        {IntErrorKind::Empty, "cannot parse integer from empty string"},
        {IntErrorKind::InvalidDigit, "invalid digit found in string"},
        {IntErrorKind::PosOverflow, "number too large to fit in target type"},
        {IntErrorKind::NegOverflow, "number too small to fit in target type"},
        {IntErrorKind::Zero, "number would be zero for non-zero type"},
        {IntErrorKind::NotAPowerOfTwo, "number is not a power of two"},
    };
    for (auto [k, text] : texts) {
        zelk::Str d = zn::ParseIntError{k}.description();
        EXPECT_EQ(std::string(d.ptr, d.len), text);
    }
}

TEST(IntParseDeathTest, BadRadixPanicsBeforeLookingAtInput) {
    // With a valid radix the empty text would be an Empty error, so dying here shows that the
    // radix is checked first. The brackets are escaped because the expected text is a regular
    // expression.
    EXPECT_DEATH(parse<zelk::u32>("", 1),
                 "from_ascii_radix: radix must lie in the range `\\[2, 36\\]` - found 1");
    EXPECT_DEATH(parse<zelk::i8>("", 37),
                 "from_ascii_radix: radix must lie in the range `\\[2, 36\\]` - found 37");
    EXPECT_DEATH(parse<zelk::u64>("1", 0), "found 0");
    // Above the largest 32-bit signed value, so the message is right only if the radix is printed
    // as unsigned.
    EXPECT_DEATH(parse<zelk::u64>("1", 4000000000u), "found 4000000000");
}

// The model: strip one sign, then std::from_chars must consume the rest.
// from_chars reports out_of_range exactly when the digits before the first
// invalid character overflow, which is when the parser reports overflow.
template <class T>
std::string model(const std::string& s, unsigned radix) {
    if (s.empty()) return kind(IntErrorKind::Empty);
    bool neg = false;
    std::string rest = s;
    // A lone sign is an invalid digit, not an empty input, for signed and unsigned types alike.
    if (s == "+" || s == "-") return kind(IntErrorKind::InvalidDigit);
    // from_chars does not accept a leading plus, so it has to go.
    if (rest[0] == '+') {
        rest.erase(0, 1);
    } else if (std::is_signed_v<T> && rest[0] == '-') {
        neg = true;
        rest.erase(0, 1);
    }
    // Only one sign may be taken off. Without this test "+-1" would reach from_chars as "-1" and
    // pass for a signed type. It also rejects the minus left in place for unsigned types. The cast
    // matters because a byte such as 0xFF may be a negative char, which isalnum must not be given.
    if (rest.empty() || !std::isalnum(static_cast<unsigned char>(rest[0])))
        return kind(IntErrorKind::InvalidDigit);
    // The minus goes back on so that from_chars can reach the minimum, such as -128 for i8.
    std::string in = (neg ? "-" : "") + rest;
    T v{};
    auto r = std::from_chars(in.data(), in.data() + in.size(), v, static_cast<int>(radix));
    // from_chars does not say on which side the value fell out of range; the sign does.
    if (r.ec == std::errc::result_out_of_range)
        return kind(neg ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow);
    // Two failures meet here: no digit at all, as with "g" in radix 16, and a stop before the end,
    // as with "12x" in radix 10, where the error code is clear but r.ptr points at the x.
    if (r.ec != std::errc() || r.ptr != in.data() + in.size())
        return kind(IntErrorKind::InvalidDigit);
    char buf[64];
    auto w = std::to_chars(buf, buf + sizeof buf, v);
    return "ok " + std::string(buf, w.ptr);
}

std::string random_input(std::mt19937_64& rng, unsigned radix, size_t max_digits) {
    static const char ALNUM[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Besides signs, separators and the two extreme bytes, this holds the ASCII neighbours of the
    // digit and letter ranges: / and : around 0 to 9, @ and [ around A to Z, ` and { around a to
    // z. They catch range tests that are off by one.
    static const char OTHER[] = "+- _.\x00\xff/:@[`{";
    std::string s;
    // A quarter of the texts get a minus, a quarter a plus and half no sign.
    switch (rng() % 4) {
        case 0:
            s += '-';
            break;
        case 1:
            s += '+';
            break;
        default:
            break;
    }
    // From 0 to max_digits + 1; zero can leave an empty text or a lone sign.
    size_t n = rng() % (max_digits + 2);
    if (rng() % 3 == 0)
        for (size_t z = rng() % 30; z > 0; --z) s += '0';
    for (size_t i = 0; i < n; ++i) {
        // Of 64 draws, one takes a byte from OTHER, three take any letter or digit, which may be
        // too large for the radix, and 60 take a valid digit. Rare errors let many texts run long
        // enough to overflow.
        unsigned r = rng() % 64;
        if (r == 0)
            s += OTHER[rng() % (sizeof OTHER - 1)];
        else if (r < 4)
            s += ALNUM[rng() % 62];
        else {
            // The first 36 entries are the digits in order of value, so an index below the radix
            // is always valid. Subtracting 32 turns a lower-case letter into its capital.
            char c = ALNUM[rng() % radix];
            if (c >= 'a' && rng() % 2) c = static_cast<char>(c - 32);
            s += c;
        }
    }
    return s;
}

template <class T>
void differential(size_t count, std::mt19937_64& rng) {
    constexpr size_t BITS = sizeof(T) * 8;
    for (size_t i = 0; i < count; ++i) {
        // Gives 2 to 36. Every second input is then forced to decimal.
        unsigned radix = 2 + rng() % 35;
        if (i % 2 == 0) radix = 10;
        // Enough digits to reach past the overflow point in any radix.
        std::string s = random_input(rng, radix, BITS + 2);
        std::string want = model<T>(s, radix);
        std::string got = show(parse<T>(s, radix));
        if (got != want) {
            ADD_FAILURE() << "input '" << s << "' radix " << radix << ": got " << got
                          << ", from_chars gives " << want;
            // One mismatch is enough: this also skips the boundary pass below.
            return;
        }
    }
    // Every boundary value and its neighbours in every radix.
    for (unsigned radix = 2; radix <= 36; ++radix) {
        for (T base : {std::numeric_limits<T>::max(), std::numeric_limits<T>::min(), T(0)}) {
            for (int delta = -2; delta <= 2; ++delta) {
                // Room for the longest text, a sign and 64 binary digits for the i64 minimum.
                char buf[160];
                auto w = std::to_chars(buf, buf + sizeof buf, base, static_cast<int>(radix));
                std::string s(buf, w.ptr);
                // Neighbours beyond the range: change the last digit's text.
                if (delta != 0) {
                    // Wrapping, as the neighbour of an extreme value lies outside T.
                    using U = std::conditional_t<
                        sizeof(T) == 16, unsigned __int128,
                        std::make_unsigned_t<std::conditional_t<sizeof(T) == 16, int, T>>>;
                    // For i8, 127 + 1 is 128 in the unsigned type and comes back as -128. The
                    // inner conditional above puts int in place of a 16-byte type because
                    // make_unsigned_t is evaluated even when the other branch is chosen.
                    T v = static_cast<T>(static_cast<U>(base) + static_cast<U>(delta));
                    w = std::to_chars(buf, buf + sizeof buf, v, static_cast<int>(radix));
                    s.assign(buf, w.ptr);
                    if ((delta > 0 && base == std::numeric_limits<T>::max()) ||
                        (delta < 0 && base == std::numeric_limits<T>::min()))
                        s = std::string(buf, w.ptr) + "0";  // one more digit: overflows
                }
                // The expected outcome comes from the model reading the same text, not from delta.
                std::string want = model<T>(s, radix);
                std::string got = show(parse<T>(s, radix));
                // A fatal failure leaves only this function, so the caller goes on to the next
                // width.
                ASSERT_EQ(got, want) << s << " radix " << radix;
            }
        }
    }
}

TEST(IntParse, AgainstFromChars) {
    // A fixed seed repeats the same inputs on every run, so a reported failure can be reproduced.
    std::mt19937_64 rng(0x5eed);
    differential<zelk::u8>(3000, rng);
    differential<zelk::i8>(3000, rng);
    differential<zelk::u16>(3000, rng);
    differential<zelk::i16>(3000, rng);
    differential<zelk::u32>(3000, rng);
    differential<zelk::i32>(3000, rng);
    differential<zelk::u64>(3000, rng);
    differential<zelk::i64>(3000, rng);
}

}  // namespace
