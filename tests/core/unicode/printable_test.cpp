// The printable and grapheme-extender tables against the Unicode 17.0
// character data, over every code point.
#include "core/src/unicode/printable.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/escape_cases.hpp"
#include "core/src/unicode/unicode_data.hpp"

namespace {

namespace zu = zelk::core::unicode;

// Compares is_printable and grapheme_extend::lookup with tables of flags built from a data file.
// This loader keeps the rows of one property and marks each range, given in hexadecimal with both
// ends included, in a vector indexed by code point. The exhaustive tests walk that vector beside
// the lookup, and the short ones check chosen values without the file. A property name that
// matches no row yields a vector of false, not an error.
std::vector<bool> members(const char* property) {
    std::vector<bool> m(0x110000, false);
    for (const auto& row : escape_cases::load("tests/core/unicode/data/properties.tsv")) {
        if (row[0] != property) continue;
        unsigned long first = std::stoul(row[1], nullptr, 16),
                      last = std::stoul(row[2], nullptr, 16);
        for (unsigned long c = first; c <= last; ++c) m[c] = true;
    }
    return m;
}

TEST(Printable, EveryCodePointMatchesTheCharacterData) {
    std::vector<bool> graphic = members("graphic");
    // Stops the test if the data did not load as expected, before a wrong table produces a flood
    // of mismatches.
    ASSERT_TRUE(graphic['a'] && graphic[' '] && !graphic[0x7F]);
    int wrong = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // not characters
        // The increment runs for each mismatch, so wrong holds the full count while only the first
        // ten are reported.
        if (zu::is_printable(c) != graphic[c] && ++wrong <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << " printable "
                          << zu::is_printable(c);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(GraphemeExtend, EveryCodePointMatchesTheCharacterData) {
    std::vector<bool> extend = members("extend");
    ASSERT_TRUE(extend[0x301] && !extend['a']);
    int wrong = 0;
    // Surrogates are not skipped here, so the lookup has to agree with the data for them too.
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (zu::grapheme_extend::lookup(c) != extend[c] && ++wrong <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c);
    }
    EXPECT_EQ(wrong, 0);
}

// Several entries sit on both sides of an edge, such as 0x2A6DF and 0x2A6E0. Of the spaces, 0x20
// counts as printable but 0xA0 and 0x3000 do not.
TEST(Printable, NamedExamples) {
    struct Case {
        char32_t c;
        bool printable;
    } cases[] = {
        {0x00, false},    {0x1F, false},     {0x20, true},     {0x7E, true},    {0x7F, false},
        {0x9F, false},    {0xA0, false},     {0xA1, true},     {0xAD, false},   {0x200B, false},
        {0x3000, false},  {0xE000, false},   {0xFFFD, true},   {0x1F600, true}, {0x2A6DF, true},
        {0x2A6E0, false}, {0x33479, true},   {0x3347A, false}, {0xE0100, true}, {0xE01EF, true},
        {0xE01F0, false}, {0x10FFFF, false}, {0x0378, false},  {0xFFFF, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(zu::is_printable(k.c), k.printable) << std::hex << static_cast<unsigned>(k.c);
}

TEST(GraphemeExtend, StartsAtCombiningGrave) {
    EXPECT_FALSE(zu::grapheme_extend::lookup(0x2FF));
    EXPECT_TRUE(zu::grapheme_extend::lookup(0x300));
    EXPECT_TRUE(zu::grapheme_extend::lookup(0x200C));   // zero-width non-joiner
    EXPECT_TRUE(zu::grapheme_extend::lookup(0xE0100));  // variation selector 17
    EXPECT_FALSE(zu::grapheme_extend::lookup(0x10FFFF));
}

}  // namespace
