// Float parsing: the accepted grammar, the rounding of hard cases, and a
// differential test against std::from_chars and fast_float.

#include "core/src/num/imp/dec2flt/mod.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "../../float_peers.hpp"
#include "core/src/num/imp/dec2flt/decimal_seq.hpp"
#include "core/src/num/imp/dec2flt/parse.hpp"
#include "gtest/gtest.h"

namespace {

namespace zn = zelk::core::num;
using numtest::bits_of;
using zn::f16;
using zn::FloatErrorKind;

// The length goes along with the pointer, so the parser sees exactly the bytes of s and blanks at
// either end count as input.
template <class F>
zelk::Result<F, zn::ParseFloatError> parse(const std::string& s) {
    return zn::float_from_str<F>(zelk::Str(s.data(), s.size()));
}

// "0x<bits>" or "err <kind>".
template <class F>
std::string show(const zelk::Result<F, zn::ParseFloatError>& r) {
    // Results are compared as text of their bits, which tells -0 from +0 and lets NaN equal
    // itself. Every kind other than Empty shows as invalid.
    if (r.is_err()) return r.error().kind == FloatErrorKind::Empty ? "err empty" : "err invalid";
    char buf[32];
    // f16 is a struct that carries its bits, and numtest::Bits has no specialization for it, so
    // this branch must come before those that call bits_of.
    if constexpr (std::is_same_v<F, f16>)
        std::snprintf(buf, sizeof buf, "0x%04x", r.value().bits);
    else if constexpr (sizeof(F) == 4)
        std::snprintf(buf, sizeof buf, "0x%08x", bits_of(r.value()));
    else
        std::snprintf(buf, sizeof buf, "0x%016llx",
                      static_cast<unsigned long long>(bits_of(r.value())));
    return buf;
}

// Wraps an expected value as a successful result, so that both sides of a comparison go through
// the same formatting.
template <class F>
std::string show_value(F v) {
    return show<F>(zelk::Result<F, zn::ParseFloatError>(zelk::Ok(v)));
}

struct GrammarCase {
    const char* input;
    const char* expected;  // bits of the double, or "err ..."
};

TEST(FloatParse, Grammar) {
    // Besides the syntax, the table pins rounding. 9007199254740993 is 2^53 + 1, a tie between
    // 2^53 and 2^53 + 2, and goes to the even mantissa 0; 9007199254740995 is the next tie and
    // goes up to mantissa 2. The pair at 2.47e-324 lies on either side of half the smallest
    // subnormal, so one gives 0 and the other the subnormal.
    const GrammarCase cases[] = {
        {"", "err empty"},
        {"+", "err invalid"},
        {"-", "err invalid"},
        {".", "err invalid"},
        {"e5", "err invalid"},
        {"1e", "err invalid"},
        {"1e+", "err invalid"},
        {"1e-", "err invalid"},
        {"1 ", "err invalid"},
        {" 1", "err invalid"},
        {"0x10", "err invalid"},
        {"1_0", "err invalid"},
        {"++1", "err invalid"},
        {"+-1", "err invalid"},
        {"1.2.3", "err invalid"},
        {"1e5.0", "err invalid"},
        {"1.", "0x3ff0000000000000"},
        {".5", "0x3fe0000000000000"},
        {"+.5e-3", "0x3f40624dd2f1a9fc"},
        {"-0", "0x8000000000000000"},
        {"0e999999999999999999999", "0x0000000000000000"},
        {"1E3", "0x408f400000000000"},
        {"inf", "0x7ff0000000000000"},
        {"INF", "0x7ff0000000000000"},
        {"Infinity", "0x7ff0000000000000"},
        {"-infinity", "0xfff0000000000000"},
        {"+iNf", "0x7ff0000000000000"},
        {"NaN", "0x7ff8000000000000"},
        {"-nan", "0xfff8000000000000"},
        {"infin", "err invalid"},
        {"nana", "err invalid"},
        {"in", "err invalid"},
        {"infinityy", "err invalid"},
        {"1e400", "0x7ff0000000000000"},
        {"1e-400", "0x0000000000000000"},
        {"-1e-400", "0x8000000000000000"},
        {"1e999999999999", "0x7ff0000000000000"},
        {"1e-999999999999999999999999", "0x0000000000000000"},
        {"9007199254740993", "0x4340000000000000"},
        {"9007199254740995", "0x4340000000000002"},
        {"0.1", "0x3fb999999999999a"},
        {"0.2", "0x3fc999999999999a"},
        {"0.3", "0x3fd3333333333333"},
        {"2.2250738585072011e-308", "0x000fffffffffffff"},
        {"2.2250738585072012e-308", "0x0010000000000000"},
        {"4.9406564584124654e-324", "0x0000000000000001"},
        {"2.4703282292062327e-324", "0x0000000000000000"},
        {"2.4703282292062328e-324", "0x0000000000000001"},
        {"1.7976931348623157e308", "0x7fefffffffffffff"},
        {"1.7976931348623159e308", "0x7ff0000000000000"},
    };
    // The quotes in the message make leading and trailing blanks visible.
    for (const GrammarCase& c : cases)
        EXPECT_EQ(show(parse<double>(c.input)), c.expected) << "'" << c.input << "'";
}

TEST(FloatParse, ErrorTexts) {
    zelk::Str e = zn::ParseFloatError{FloatErrorKind::Empty}.description();
    zelk::Str i = zn::ParseFloatError{FloatErrorKind::Invalid}.description();
    EXPECT_EQ(std::string(e.ptr, e.len), "cannot parse float from empty string");
    EXPECT_EQ(std::string(i.ptr, i.len), "invalid float literal");
}

TEST(FloatParse, NarrowTypes) {
    // 16777217 is 2^24 + 1, the first integer a float cannot hold; the tie goes down to 2^24,
    // while 16777219 goes up to 2^24 + 4.
    const GrammarCase f32_cases[] = {
        {"3.4028235e38", "0x7f7fffff"}, {"3.4028236e38", "0x7f800000"}, {"1e-46", "0x00000000"},
        {"1.4e-45", "0x00000001"},      {"nan", "0x7fc00000"},          {"-nan", "0xffc00000"},
        {"16777217", "0x4b800000"},     {"16777219", "0x4b800002"},
    };
    for (const GrammarCase& c : f32_cases)
        EXPECT_EQ(show(parse<float>(c.input)), c.expected) << c.input;
    // 65504 is the largest finite half. 65520 lies midway to 65536, and that tie rounds to
    // infinity, while 65519 falls back to 65504. The smallest subnormal is 2^-24, about 5.96e-8,
    // so 2.98e-8 is just under half of it and gives 0, and 3e-8 gives 1 unit.
    const GrammarCase f16_cases[] = {
        {"65520", "0x7c00"}, {"65519", "0x7bff"},   {"65504", "0x7bff"}, {"1", "0x3c00"},
        {"nan", "0x7e00"},   {"-inf", "0xfc00"},    {"2049", "0x6800"},  {"2051", "0x6802"},
        {"6e-8", "0x0001"},  {"2.98e-8", "0x0000"}, {"3e-8", "0x0001"},  {"0.0001", "0x068e"},
        {"-0.0", "0x8000"},  {"1e5", "0x7c00"},     {"1e-9", "0x0000"},
    };
    for (const GrammarCase& c : f16_cases)
        EXPECT_EQ(show(parse<f16>(c.input)), c.expected) << c.input;
}

// The written exponent saturates far above any input length, so that the
// exponent implied by a huge number of digits still cancels it exactly.
TEST(FloatParse, HugeInputsCombineExponentsExactly) {
    // In a, the 1 stands at decimal place 700001 and the exponent moves it back to 1. In c, the
    // same shift leaves 1.5. In b, the exponent removes the 700000 zeros.
    std::string a = "0." + std::string(700000, '0') + "1e700001";
    std::string b = "1" + std::string(700000, '0') + "e-700000";
    std::string c = "0." + std::string(700000, '0') + "15e700001";
    EXPECT_EQ(show(parse<double>(a)), "0x3ff0000000000000");
    EXPECT_EQ(show(parse<double>(b)), "0x3ff0000000000000");
    EXPECT_EQ(show(parse<double>(c)), "0x3ff8000000000000");
    EXPECT_EQ(show(parse<float>(a)), "0x3f800000");
    EXPECT_EQ(show(parse<f16>(b)), "0x3c00");
    // Past the slow path's digit store: a non-zero digit beyond 768 decides.
    std::string half = "9007199254740993" + std::string(800, '0');
    EXPECT_EQ(show(parse<double>(half + "e-800")), "0x4340000000000000");
    // The number was 2^53 + 1, an exact tie that went to even. A 1 at index 790 lifts it just
    // above the tie, so the result becomes the next double, 2^53 + 2.
    half[790] = '1';
    EXPECT_EQ(show(parse<double>(half + "e-800")), "0x4340000000000001");
}

// [+-]?(digits[.digits?] | .digits)([eE][+-]?digits)?, a byte at a time.
bool matches_grammar(const std::string& t) {
    // It knows no "inf" or "nan" words. That suits the random texts below, which hold only digits,
    // signs, points, exponent letters, 'x' and blanks.
    size_t i = 0;
    const size_t n = t.size();
    // Consumes a run of digits by moving i and returns its length, so callers can tell an empty
    // run.
    auto digits = [&] {
        size_t c = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            ++i;
            ++c;
        }
        return c;
    };
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t count = digits();
    if (i < n && t[i] == '.') {
        ++i;
        count += digits();
    }
    // Digits on both sides of the point are counted together: "1." and ".5" pass, "." and "e5" do
    // not.
    if (count == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Bytes left over, as in "1.2.3" or "1e5.0", make the text invalid.
    return i == n;
}

// Random texts built from the grammar's pieces, some of them broken by one
// byte: accepted exactly when they match the grammar, and then equal to
// glibc strtod (correctly rounded). Lengths cross the 8-byte groups of the
// digit scanner at every offset.
TEST(FloatParse, RandomTextsAgainstGrammarAndStrtod) {
    std::mt19937_64 rng(7);
    auto digits = [&](size_t n) {
        std::string d;
        for (size_t i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
        return d;
    };
    const char noise[] = "0.e+-x ";
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        // Any of the digit runs may be empty, so texts such as "+" or "1e" also arise without the
        // damage done further down.
        if (rng() % 3 == 0) t += "+-"[rng() % 2];
        t += digits(rng() % 13);
        if (rng() % 4 != 0) t += "." + digits(rng() % 21);
        if (rng() % 2 == 0) {
            t += "eE"[rng() % 2];
            if (rng() % 2 == 0) t += "+-"[rng() % 2];
            t += digits(rng() % 11);
        }
        // The size less one leaves out the array's closing NUL, which is not among the noise
        // bytes.
        if (rng() % 8 == 0 && !t.empty()) t[rng() % t.size()] = noise[rng() % (sizeof noise - 1)];
        // The new length is below the old one, so at least one byte goes. It can be 0, which is
        // why the empty text is checked first below.
        if (rng() % 16 == 0 && !t.empty()) t.resize(rng() % t.size());
        const std::string got = show(parse<double>(t));
        if (t.empty()) {
            ASSERT_EQ(got, "err empty");
        } else if (!matches_grammar(t)) {
            ASSERT_EQ(got, "err invalid") << t;
        } else {
            // strtod is asked only about texts that match the grammar. It would read a valid
            // prefix of a broken text, and it accepts hexadecimal forms, which float_from_str
            // rejects.
            ASSERT_EQ(got, show_value(std::strtod(t.c_str(), nullptr))) << t;
        }
    }
}

TEST(FloatParse, ManyDigitsFlag) {
    namespace p = zn::imp::dec2flt::parse;
    // The check inside must be an EXPECT, since an ASSERT contains a plain return and cannot stand
    // in a lambda that returns a value.
    auto many = [](const std::string& s) {
        p::Number n{};
        EXPECT_TRUE(p::parse_number(reinterpret_cast<const zelk::u8*>(s.data()), s.size(), n));
        return n.many_digits;
    };
    const std::string zeros = "." + std::string(30, '0');
    // Leading zeros do not count, before or after the point. 19 significant digits leave the flag
    // clear and the 20th sets it; any 19-digit number fits 64 bits, but not every 20-digit one.
    EXPECT_FALSE(many(zeros + "1234567890123456789"));
    EXPECT_TRUE(many(zeros + "12345678901234567890"));
    EXPECT_FALSE(many("000000000000000000000000001234567890123456789"));
    EXPECT_TRUE(many("1234567890.1234567890"));
}

// Shortest texts of random values read back to the same bits, and every
// peer agrees.
template <class F>
void round_trip_random(size_t count, uint64_t seed) {
    // The seed fixes the sequence, so a failing text comes up again on the next run. An ASSERT
    // here leaves only this helper, at the first mismatch.
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < count; ++i) {
        F v = numtest::random_finite<F>(rng);
        const std::chars_format forms[] = {std::chars_format::general,
                                           std::chars_format::scientific, std::chars_format::fixed};
        // Cycles through the three layouts, so that the same parser meets plain, exponent and long
        // zero-padded texts.
        std::string s = numtest::shortest(v, forms[i % 3]);
        std::string got = show(parse<F>(s));
        ASSERT_EQ(got, show_value(v)) << s;
        ASSERT_EQ(got, show_value(numtest::fast_float_parse<F>(s))) << s;
        F fc{};
        // Succeeds only if the whole text was read without a range error, so fc is known to be set
        // when it is compared.
        ASSERT_TRUE(numtest::from_chars_parse(s, fc)) << s;
        ASSERT_EQ(got, show_value(fc)) << s;
    }
}

TEST(FloatParse, RoundTripShortestF64) { round_trip_random<double>(4000, 1); }
TEST(FloatParse, RoundTripShortestF32) { round_trip_random<float>(4000, 2); }

// Exact midpoints between neighbours, and texts just below and above them,
// against fast_float and std::from_chars.
template <class F>
void near_halfway(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < count; ++i) {
        F v = numtest::random_finite<F>(rng);
        // With the sign gone, nextafter towards infinity is the neighbour of larger magnitude.
        v = std::fabs(v);
        F next = std::nextafter(v, std::numeric_limits<F>::infinity());
        // The midpoint is exact in long double (64 or 113 bits).
        long double mid = (static_cast<long double>(v) + static_cast<long double>(next)) / 2.0L;
        // The largest finite value has no finite neighbour. An infinite mid would print without an
        // 'e' and break the split below, so a value slightly above v takes its place.
        if (!std::isfinite(next)) mid = static_cast<long double>(v) * (1.0L + 0x1p-54L);
        // A midpoint between doubles has at most 768 significant digits, so 780 places print it in
        // full.
        std::string exact = numtest::exact_long_double(mid, 780);
        // Trim the exponent off, then build three texts.
        size_t e = exact.find('e');
        std::string digits = exact.substr(0, e), exp = exact.substr(e);
        while (digits.back() == '0') digits.pop_back();
        // The exponent is kept apart so that digits can be added or cut without changing the
        // magnitude. For the digits "1.25" the first three texts start with 1.25, 1.25 followed by
        // twenty zeros and a 1, and 1.2. The last keeps at most 25 characters, which cuts long
        // midpoints far earlier.
        std::string variants[] = {
            digits + exp,                               // the tie
            digits + std::string(20, '0') + "1" + exp,  // just above
            digits.substr(0, digits.size() - 1) + exp,  // just below (truncated)
            digits.substr(0, std::min<size_t>(digits.size(), 25)) + exp,
        };
        for (const std::string& s : variants) {
            std::string got = show(parse<F>(s));
            ASSERT_EQ(got, show_value(numtest::fast_float_parse<F>(s))) << s;
            F fc{};
            // from_chars reports a range error for results that overflow or underflow and gives no
            // value to compare; fast_float has already covered those texts.
            if (numtest::from_chars_parse(s, fc)) {
                ASSERT_EQ(got, show_value(fc)) << s;
            }
        }
    }
}

TEST(FloatParse, NearHalfwayF64) { near_halfway<double>(1500, 3); }
TEST(FloatParse, NearHalfwayF32) { near_halfway<float>(1500, 4); }

// Subnormals, the boundary to normal values, and overflow to infinity.
TEST(FloatParse, SubnormalsAndOverflow) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 3000; ++i) {
        // The masks clear the sign and exponent bits, leaving a subnormal or zero: 52 mantissa
        // bits for double, 23 for float.
        double v = numtest::from_bits<double>(rng() & 0x000fffffffffffff);
        float w = numtest::from_bits<float>(static_cast<uint32_t>(rng()) & 0x007fffff);
        // Multiplying by 1.5 carries the upper third of the subnormals over the boundary into the
        // normal values.
        for (const std::string& s :
             {numtest::shortest(v), numtest::exact_long_double(v, 40), numtest::shortest(v * 1.5)})
            ASSERT_EQ(show(parse<double>(s)), show_value(numtest::fast_float_parse<double>(s)))
                << s;
        for (const std::string& s : {numtest::shortest(w), numtest::exact_long_double(w, 30)})
            ASSERT_EQ(show(parse<float>(s)), show_value(numtest::fast_float_parse<float>(s))) << s;
    }
    // The long integer ending in 792 is 2^1024 - 2^970, the midpoint between the largest double
    // and 2^1024, where the tie rounds to infinity. The text ending in 791.99… stays just below it
    // and remains finite. The last two entries enclose the same midpoint for float.
    const char* overflow[] = {
        "1.7976931348623158e308",
        "1.797693134862315807e308",
        "1.797693134862315808e308",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
        "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
        "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
        "342711559699508093042880177904174497791."
        "9999999999999999999999999999999999999999999999999999999999999999999999",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
        "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
        "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
        "342711559699508093042880177904174497792",
        "1e309",
        "3.4028235677973366e38",
        "3.4028235677973367e38"};
    for (const char* s : overflow) {
        // Both widths read every text, so the double-sized ones also test float far beyond its
        // range.
        EXPECT_EQ(show(parse<double>(s)), show_value(numtest::fast_float_parse<double>(s))) << s;
        EXPECT_EQ(show(parse<float>(s)), show_value(numtest::fast_float_parse<float>(s))) << s;
    }
}

// The decimal text one unit of its last digit higher.
std::string increment(std::string d) {
    // Carries from the right and steps over the point: "1.29" becomes "1.30".
    for (size_t k = d.size(); k-- > 0;) {
        if (d[k] == '.') continue;
        if (d[k] != '9') {
            ++d[k];
            return d;
        }
        d[k] = '0';
    }
    // Reached only when every digit was a 9 and is now a 0: "9.9" becomes "10.0".
    return "1" + d;
}

// Every half value against the definition of nearest-even: its exact text,
// the exact midpoint to the next value (a tie), and texts just off it.
TEST(FloatParse, EveryHalfValue) {
    // Covers every finite half from zero up; 0x7c00 is infinity. At the last step, up is that
    // infinity.
    for (uint32_t b = 0; b < 0x7c00; ++b) {
        f16 h{static_cast<uint16_t>(b)};
        f16 up{static_cast<uint16_t>(b + 1)};
        double v = zn::f16_to_f32(h);
        std::string exact = numtest::exact_long_double(v, 30);
        ASSERT_EQ(show(parse<f16>(exact)), show_value(h)) << exact;
        ASSERT_EQ(show(parse<f16>(numtest::shortest(static_cast<float>(v)))), show_value(h));
        // Infinity cannot be averaged. 65536 is the value that would follow 65504, which puts the
        // midpoint at 65520.
        double next = b + 1 == 0x7c00 ? 65536.0 : zn::f16_to_f32(up);
        std::string mid = numtest::exact_long_double((v + next) / 2, 30);
        size_t e = mid.find('e');
        std::string digits = mid.substr(0, e), exp = mid.substr(e);
        while (digits.back() == '0') digits.pop_back();
        // The lowest bit of the pattern is the lowest mantissa bit, so the even neighbour is the
        // one whose pattern is even.
        f16 even = (b & 1) == 0 ? h : up;
        ASSERT_EQ(show(parse<f16>(digits + exp)), show_value(even)) << digits + exp;
        ASSERT_EQ(show(parse<f16>(digits + "00000000000000000000001" + exp)), show_value(up));
        // Up to 19 digits near the midpoint, not ties: rounded by the digits.
        // From 7 digits on, one unit of the last digit is far below the gap to
        // the next midpoint.
        for (size_t n = 6; n <= 19 && n + 1 < digits.size(); ++n) {
            // n digits and the point make n + 1 characters. For b = 0 the midpoint is
            // 2.98023223876953125e-8; with n = 6 the cut 2.98023 lies below it and gives 0, and
            // 2.98024 lies above and gives the smallest subnormal. The loop bound keeps at least
            // one digit cut off, so the cut is never the tie itself.
            std::string cut = digits.substr(0, n + 1);
            ASSERT_EQ(show(parse<f16>(cut + exp)), show_value(h)) << cut + exp;
            std::string inc = increment(cut);
            ASSERT_EQ(show(parse<f16>(inc + exp)), show_value(up)) << inc + exp;
        }
        // Lower the last digit and append nines: just below the midpoint.
        std::string below = digits.back() == '.' ? digits + "0" : digits;
        // Subtracts one from the last place, borrowing through zeros: "2." is first made "2.0" and
        // becomes "1.9". With the nines appended it is 1.99999, still under the midpoint.
        for (size_t k = below.size(); k-- > 0;) {
            if (below[k] == '.') continue;
            if (below[k] != '0') {
                --below[k];
                break;
            }
            below[k] = '9';
        }
        ASSERT_EQ(show(parse<f16>(below + "9999" + exp)), show_value(h)) << below + exp;
    }
}

TEST(DecimalSeq, ShiftsAndRound) {
    namespace ds = zn::imp::dec2flt::decimal_seq;
    // One sequence is shifted in place throughout, so each expected value depends on all the steps
    // before it.
    ds::DecimalSeq d;
    const std::string s = "12.5";
    ds::parse_decimal_seq(reinterpret_cast<const zelk::u8*>(s.data()), s.size(), d);
    EXPECT_EQ(d.digit_count, 3u);
    // The point sits after the second of the three digits 1, 2, 5.
    EXPECT_EQ(d.point, 2);
    EXPECT_EQ(d.round(), 12u);  // tie to even
    d.left_shift(1);            // 25
    EXPECT_EQ(d.round(), 25u);
    d.right_shift(2);  // 6.25
    EXPECT_EQ(d.round(), 6u);
    d.left_shift(50);  // 6.25 × 2^50
    EXPECT_EQ(d.round(), 7036874417766400u);
    d.left_shift(10);  // 19 integer digits do not fit the rounding
    EXPECT_EQ(d.round(), ~0ull);
    // Undoes the left shifts by 50 and 10, which brings back 6.25 exactly; no digit was lost on
    // the way.
    d.right_shift(60);
    d.right_shift(3);  // 0.78125
    // No integer digit is left, but the fraction is above one half and rounds up.
    EXPECT_EQ(d.round(), 1u);
}

}  // namespace
