// The case-mapping iterators: both ends, skipping, exact length, and their
// Display and Debug forms; the classification methods' ASCII answers.
#include "core/src/char/methods.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/format_to_string.hpp"

namespace {

namespace zc = zelk::core;
namespace zch = zelk::core::char_;

// Checks the iterators that case mapping returns for one character, then a table of classification
// answers. A mapping yields one to three characters here, and the tests take them from the front,
// the back or both, comparing what is left after each step. Draining takes its iterator by value,
// so a test can read one to the end and still use its own afterwards. Display and Debug are
// checked against the same remaining characters.
template <class It>
std::u32string drain_front(It it) {
    std::u32string s;
    for (auto c = it.next(); c.is_some(); c = it.next()) s.push_back(*c);
    return s;
}

TEST(CaseMapping, SharpSUppercasesToTwoLettersFromEitherEnd) {
    zch::ToUppercase u = zch::to_uppercase(U'\u00DF');
    EXPECT_EQ(u.len(), 2u);
    // Counted on a copy, so both letters are still in `u` for the steps below.
    EXPECT_EQ(zch::ToUppercase(u).count(), 2u);
    EXPECT_EQ(*u.next(), U'S');
    EXPECT_EQ(*u.next_back(), U'S');
    // The two ends have met: one S went to each side, and neither end may hand out a letter again.
    EXPECT_TRUE(u.next().is_none());
    EXPECT_TRUE(u.next_back().is_none());
    EXPECT_EQ(u.len(), 0u);
}

TEST(CaseMapping, ThreeCharactersTakenFromBothEndsAndSkipped) {
    // U+0390 uppercases to U+0399 U+0308 U+0301.
    zch::ToUppercase u = zch::to_uppercase(U'\u0390');
    EXPECT_EQ(drain_front(u), U"\u0399\u0308\u0301");
    EXPECT_EQ(*zch::ToUppercase(u).last(), U'\u0301');

    zch::ToUppercase a = u;
    // The result is the number of steps that could not be taken, so 0 means the whole skip
    // succeeded.
    EXPECT_EQ(a.advance_by(1), 0u);
    EXPECT_EQ(*a.next(), U'\u0308');
    EXPECT_EQ(a.advance_back_by(5), 4u);  // one taken, four missing
    EXPECT_TRUE(a.next().is_none());

    zch::ToUppercase b = u;
    EXPECT_EQ(b.advance_back_by(2), 0u);
    EXPECT_EQ(b.len(), 1u);
    EXPECT_EQ(*b.next_back(), U'\u0399');
    // The iterator is empty by now: skipping nothing still succeeds, while skipping one reports
    // that one as missing.
    EXPECT_EQ(b.advance_by(0), 0u);
    EXPECT_EQ(b.advance_by(1), 1u);
}

TEST(CaseMapping, SingleCharacterAndUnchangedCharacter) {
    EXPECT_EQ(drain_front(zch::to_lowercase(U'A')), U"a");
    EXPECT_EQ(drain_front(zch::to_lowercase(U'a')), U"a");
    // The expected string is built with a count, because a plain literal holding only NUL would
    // convert to an empty string.
    EXPECT_EQ(drain_front(zch::to_lowercase(U'\0')), std::u32string(1, U'\0'));
    EXPECT_EQ(drain_front(zch::to_titlecase(U'\u01C6')), U"\u01C5");
    EXPECT_EQ(drain_front(zch::to_lowercase(U'\U00020000')), U"\U00020000");
    // This lowercases to two characters, i and a combining dot above, so the last one is the dot.
    EXPECT_EQ(*zch::to_lowercase(U'\u0130').last(), U'\u0307');
}

TEST(CaseMapping, DisplayWritesWhatIsLeftAndDebugShowsTheIterator) {
    zch::ToUppercase u = zch::to_uppercase(U'\u00DF');
    EXPECT_EQ(zelk_test::format(zc::fmt::format_args<"{}">(u)), "SS");
    EXPECT_EQ(zelk_test::format(zc::fmt::format_args<"{:?}">(u)),
              "ToUppercase(CaseMappingIter(['S', 'S']))");
    (void)u.next();
    EXPECT_EQ(zelk_test::format(zc::fmt::format_args<"{}">(u)), "S");
    EXPECT_EQ(zelk_test::format(zc::fmt::format_args<"{:?}">(zch::to_lowercase(U'\u0130'))),
              "ToLowercase(CaseMappingIter(['i', '\\u{307}']))");
    EXPECT_EQ(zelk_test::format(zc::fmt::format_args<"{:?}">(zch::to_titlecase(U'\uFB00'))),
              "ToTitlecase(CaseMappingIter(['F', 'f']))");
    // The two bytes after the i are U+0307 in UTF-8.
    EXPECT_EQ(zelk_test::format(zc::fmt::format_args<"{}">(zch::to_lowercase(U'\u0130'))),
              "i\xCC\x87");
}

TEST(CharClasses, AsciiAndBeyond) {
    // The flags are independent of each other: a line feed is both whitespace and control, and
    // U+216B is alphabetic, uppercase and numeric at once.
    struct Case {
        char32_t c;
        bool alphabetic, lowercase, uppercase, whitespace, numeric, control;
    } cases[] = {
        {U'a', true, true, false, false, false, false},
        {U'Z', true, false, true, false, false, false},
        {U'7', false, false, false, false, true, false},
        {U' ', false, false, false, true, false, false},
        {U'\n', false, false, false, true, false, true},
        {U'@', false, false, false, false, false, false},
        {U'\u0085', false, false, false, true, false, true},
        {U'\u00AA', true, true, false, false, false, false},
        {U'\u00B2', false, false, false, false, true, false},
        {U'\u0661', false, false, false, false, true, false},
        {U'\u3000', false, false, false, true, false, false},
        {U'\u216B', true, false, true, false, true, false},  // ROMAN NUMERAL TWELVE
    };
    // The checks don't stop at a failure, and each prints the code point in hexadecimal to
    // identify its row.
    for (const Case& k : cases) {
        EXPECT_EQ(zch::is_alphabetic(k.c), k.alphabetic) << std::hex << unsigned(k.c);
        EXPECT_EQ(zch::is_lowercase(k.c), k.lowercase) << std::hex << unsigned(k.c);
        EXPECT_EQ(zch::is_uppercase(k.c), k.uppercase) << std::hex << unsigned(k.c);
        EXPECT_EQ(zch::is_whitespace(k.c), k.whitespace) << std::hex << unsigned(k.c);
        EXPECT_EQ(zch::is_numeric(k.c), k.numeric) << std::hex << unsigned(k.c);
        EXPECT_EQ(zch::is_control(k.c), k.control) << std::hex << unsigned(k.c);
    }
}

}  // namespace
