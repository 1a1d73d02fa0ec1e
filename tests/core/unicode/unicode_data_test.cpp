// Every property lookup (after its callers' fast path) and every character
// case mapping against the committed Unicode 17.0 character data, over all
// code points; and the named examples of the tables' edge cases.
#include "core/src/unicode/unicode_data.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/known_answers.hpp"

namespace {

namespace zu = zelk::core::unicode;
namespace conv = zelk::core::unicode::conversions;

// Checks property lookups and case mappings against two data files, then against hand-picked
// values at the edges of the tables. This loader turns rows of name, first and last code point
// into one vector of flags per property, sized when the name first appears, with both ends of a
// range included. The exhaustive tests put function pointers in a table so that one loop serves
// all the properties and another all three mappings. Mapping results come back as a CaseChars,
// whose zero entries are dropped before comparing.
std::map<std::string, std::vector<bool>> load_properties() {
    std::map<std::string, std::vector<bool>> m;
    for (const auto& row : known_answers::load("tools/unicode/ucd_17.0.0.tsv")) {
        auto& v = m[row[0]];
        if (v.empty()) v.assign(0x110000, false);
        unsigned long first = std::stoul(row[1], nullptr, 16),
                      last = std::stoul(row[2], nullptr, 16);
        for (unsigned long c = first; c <= last; ++c) v[c] = true;
    }
    return m;
}

TEST(UnicodeData, EveryPropertyOfEveryCodePointMatchesTheCharacterData) {
    auto props = load_properties();
    struct Prop {
        const char* name;
        bool (*lookup)(char32_t);
    } table[] = {
        {"Alphabetic", zu::is_alphabetic},
        {"Lowercase", zu::is_lowercase},
        {"Uppercase", zu::is_uppercase},
        {"Cased", zu::is_cased},
        {"Case_Ignorable", zu::is_case_ignorable},
        {"White_Space", zu::is_white_space},
        {"N", zu::is_numeric},
        {"Grapheme_Extend", zu::grapheme_extend::lookup},
        {"Lt", zu::is_titlecase},
    };
    for (const Prop& p : table) {
        const std::vector<bool>& want = props[p.name];
        // Indexing the map with an unknown name inserts an empty vector, so this check must come
        // before want[c] is read in the loop.
        ASSERT_EQ(want.size(), 0x110000u) << p.name;
        int wrong = 0;
        for (char32_t c = 0; c < 0x110000; ++c)
            if (p.lookup(c) != want[c] && ++wrong <= 5)
                ADD_FAILURE() << p.name << std::hex << " U+" << static_cast<unsigned>(c);
        EXPECT_EQ(wrong, 0) << p.name;
    }
}

TEST(UnicodeData, EveryCaseMappingOfEveryCodePointMatchesTheCharacterData) {
    std::map<std::string, std::map<char32_t, std::vector<char32_t>>> maps;
    for (const auto& row : known_answers::load("tools/unicode/case_17.0.0.tsv")) {
        std::vector<char32_t> to;
        size_t pos = 0;
        // Splits a list of hexadecimal code points separated by spaces. For "53 53", pos goes 0,
        // 3, 6: the first find stops at 2, the second finds nothing and takes the size, 5, and 6
        // is past the end.
        while (pos < row[2].size()) {
            size_t sp = row[2].find(' ', pos);
            if (sp == std::string::npos) sp = row[2].size();
            to.push_back(
                static_cast<char32_t>(std::stoul(row[2].substr(pos, sp - pos), nullptr, 16)));
            pos = sp + 1;
        }
        maps[row[0]][static_cast<char32_t>(std::stoul(row[1], nullptr, 16))] = to;
    }
    // Without this, a missing kind would leave an empty table below, and each character would be
    // expected to map to itself.
    ASSERT_EQ(maps.size(), 3u);
    struct Kind {
        const char* name;
        conv::CaseChars (*map)(char32_t);
    } kinds[] = {{"lower", conv::to_lower}, {"upper", conv::to_upper}, {"title", conv::to_title}};
    for (const Kind& k : kinds) {
        const auto& data = maps[k.name];
        int wrong = 0;
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            auto it = data.find(c);
            // The file needs rows only for characters that change; one without a row is expected
            // to map to itself.
            std::vector<char32_t> want = it == data.end() ? std::vector<char32_t>{c} : it->second;
            conv::CaseChars got = k.map(c);
            std::vector<char32_t> g;
            // A mapping can give up to three characters, as for U+0390, and zero marks an unused
            // place.
            for (char32_t x : got.c)
                if (x != 0) g.push_back(x);
            if (c == 0) g = {0};  // U+0000 maps to itself
            if (g != want && ++wrong <= 5)
                ADD_FAILURE() << k.name << std::hex << " U+" << static_cast<unsigned>(c);
        }
        EXPECT_EQ(wrong, 0) << k.name;
    }
}

TEST(UnicodeData, LookupsAtTheEdgesOfTheirRanges) {
    // The bitset lookups answer false below their first member.
    EXPECT_TRUE(zu::unicode_data::lowercase::lookup(0xAA));
    EXPECT_FALSE(zu::unicode_data::lowercase::lookup(0xA9));
    EXPECT_TRUE(zu::unicode_data::uppercase::lookup(0xC0));
    EXPECT_FALSE(zu::unicode_data::uppercase::lookup(0xBF));
    // White space: U+0085 and U+00A0 are, U+200B and U+180E are not.
    for (char32_t c : {0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(zu::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // 0xA085 shares its low byte with U+0085, and 0x2100 with U+2000, so a lookup that looked at
    // the low byte alone would fail here.
    for (char32_t c : {0x200B, 0x180E, 0x1F, 0x2100, 0x3001, 0xA085})
        EXPECT_FALSE(zu::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // The ASCII case-ignorable characters.
    std::string ignorable;
    // Characters are collected in ascending order, so the expected string has to list them by code
    // point.
    for (char32_t c = 0; c < 0x80; ++c)
        if (zu::is_case_ignorable(c)) ignorable.push_back(static_cast<char>(c));
    EXPECT_EQ(ignorable, "'.:^`");
}

// Unused zero places are left out, which means U+0000 itself would come back as an empty string.
std::u32string chars(conv::CaseChars m) {
    std::u32string s;
    for (char32_t c : m.c)
        if (c != 0) s.push_back(c);
    return s;
}

TEST(UnicodeData, NamedCaseMappings) {
    // The rows cover results of one, two and three characters, and cases where title and upper
    // case differ, as with 0xDF. For the wrapping delta of 0x131: adding 0xFF18 gives 0x10049, and
    // its low 16 bits are 0x49, the letter I.
    struct Case {
        conv::CaseChars (*map)(char32_t);
        char32_t c;
        std::u32string want;
    } cases[] = {
        {conv::to_lower, 0x130, U"i\u0307"},
        {conv::to_upper, 0xDF, U"SS"},
        {conv::to_title, 0xDF, U"Ss"},
        {conv::to_upper, 0x131, U"I"},  // the delta wraps modulo 2^16
        {conv::to_upper, 0xB5, U"\u039C"},
        {conv::to_upper, 0xFF, U"\u0178"},
        {conv::to_upper, 0x1F0, U"J\u030C"},
        {conv::to_upper, 0x390, U"\u0399\u0308\u0301"},
        {conv::to_upper, 0xFB03, U"FFI"},
        {conv::to_title, 0xFB03, U"Ffi"},
        {conv::to_title, 0x1C4, U"\u01C5"},
        {conv::to_title, 0x1C5, U"\u01C5"},
        {conv::to_upper, 0x1C5, U"\u01C4"},
        {conv::to_lower, 0x1C89, U"\u1C8A"},
        {conv::to_upper, 0xA7DB, U"\uA7DA"},
        {conv::to_upper, 0x16EBB, U"\U00016EA0"},
        {conv::to_lower, 0x10400, U"\U00010428"},
        {conv::to_lower, 0x20000, U"\U00020000"},  // planes 2 and above map to themselves
        {conv::to_upper, 0xE0061, U"\U000E0061"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(chars(k.map(k.c)), k.want) << std::hex << static_cast<unsigned>(k.c);
    // Looks at the table directly, since to_upper returns the character itself and so cannot show
    // whether an entry was found.
    EXPECT_FALSE(conv::lookup(0x2A700, zu::unicode_data::conversions::UPPERCASE_TABLE).found);
}

}  // namespace
