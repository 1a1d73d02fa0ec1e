// The escape iterators of one character and the options of `escape_debug_ext`.
#include "core/src/char/mod.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/format_to_string.hpp"
#include "core/src/char/convert.hpp"

namespace {

namespace zc = zelk::core;
namespace zch = zelk::core::char_;

// Checks the escape forms of single characters: the Unicode form, the Debug form with its options
// and the default form. Most tests walk a table, drain the iterator into UTF-8 text and compare
// that with the expected literal. The drain encodes each item because an unchanged character may
// lie beyond ASCII. It works on a copy, so the caller can still ask its own iterator for length,
// text or state. Further tests take items from the back and check that surrogates are refused on
// conversion.
template <class E>
std::string drain(E e) {
    std::string out;
    for (auto c = e.next(); c.is_some(); c = e.next()) {
        char buf[4];
        out.append(buf, zc::fmt::encode_utf8(*c, buf));
    }
    return out;
}

TEST(EscapeUnicode, LowercaseDigitsWithoutLeadingZeros) {
    struct Case {
        char32_t c;
        const char* out;
    } cases[] = {
        {0, "\\u{0}"},
        {0x7F, "\\u{7f}"},
        {0xAB, "\\u{ab}"},
        {0x301, "\\u{301}"},
        {0xFFFD, "\\u{fffd}"},
        {0x1F600, "\\u{1f600}"},
        {0x10FFFF, "\\u{10ffff}"},
    };
    for (const Case& k : cases) {
        auto e = zch::escape_unicode(k.c);
        // The text, the length and the drained items must agree; since the drain used a copy,
        // Display on the next lines still sees the whole escape.
        EXPECT_EQ(std::string(e.as_str().ptr, e.as_str().len), k.out);
        EXPECT_EQ(e.len(), std::string(k.out).size());
        EXPECT_EQ(drain(e), k.out);
        EXPECT_EQ(zelk_test::format(zc::fmt::format_args<"{}">(e)), k.out);
    }
    // Four characters are fixed, the backslash, the u and the two braces: six digits make 10, and
    // the single digit of zero makes 5.
    EXPECT_EQ(zch::escape_unicode(0x10FFFF).len(), 10u);
    EXPECT_EQ(zch::escape_unicode(0).len(), 5u);
}

// Each option byte switches exactly its own escape.
TEST(EscapeDebugExt, OptionsSelectTheirEscapes) {
    // As the rows show, the first option governs combining marks such as U+0301, the second the
    // single quote and the third the double quote.
    struct Case {
        char32_t c;
        zch::EscapeDebugExtArgs args;
        const char* out;
    } cases[] = {
        {U'\'', {false, false, false}, "'"},
        {U'\'', {false, true, false}, "\\'"},
        {U'"', {false, false, false}, "\""},
        {U'"', {false, false, true}, "\\\""},
        {0x301, {false, false, false}, "\u0301"},
        {0x301, {true, false, false}, "\\u{301}"},
        // Unprintable characters are escaped whatever the options say.
        {0x200B, {false, false, false}, "\\u{200b}"},
        {0x200C, {false, false, false}, "\\u{200c}"},
        {U'\\', {false, false, false}, "\\\\"},
        {0, {false, false, false}, "\\0"},
        {U'\t', {false, false, false}, "\\t"},
        {U'\n', {false, false, false}, "\\n"},
        {U'\r', {false, false, false}, "\\r"},
        {0x1B, {true, true, true}, "\\u{1b}"},
        {U'\u00e9', {true, true, true}, "\u00e9"},
    };
    for (const Case& k : cases) {
        auto e = zch::escape_debug_ext(k.c, k.args);
        EXPECT_EQ(drain(e), k.out) << std::hex << static_cast<unsigned>(k.c);
        // Unchanged exactly when the output is the character itself.
        EXPECT_EQ(e.is_unchanged(), k.out[0] != '\\') << std::hex << static_cast<unsigned>(k.c);
    }
    // The option words in use, as three bytes.
    static_assert(sizeof(zch::EscapeDebugExtArgs) == 3);
}

TEST(EscapeDebug, UnchangedCharacterIsOneItem) {
    auto e = zch::escape_debug_ext(U'\U0001F600', zch::CHAR_DEBUG);
    EXPECT_TRUE(e.is_unchanged());
    // The length counts items, not bytes: this character takes four bytes in UTF-8 but is one
    // item.
    EXPECT_EQ(e.len(), 1u);
    auto c = e.next();
    ASSERT_TRUE(c.is_some());
    EXPECT_EQ(*c, U'\U0001F600');
    EXPECT_EQ(e.len(), 0u);
    EXPECT_TRUE(e.next().is_none());
    EXPECT_EQ(e.as_str().len, 0u);
}

TEST(EscapeDebug, BothEnds) {
    auto e = zch::escape_unicode(0x1F);
    std::string back;
    // Items arrive last first, so each goes in at the front to restore reading order. The cast to
    // `char` loses nothing, as the escape is pure ASCII.
    for (auto c = e.next_back(); c.is_some(); c = e.next_back())
        back.insert(back.begin(), static_cast<char>(*c));
    EXPECT_EQ(back, "\\u{1f}");
    auto d = zch::escape_unicode(0xABC);
    EXPECT_EQ(*d.next(), U'\\');
    EXPECT_EQ(*d.next_back(), U'}');
    // One item is gone from each end, and the text view shows just the middle that remains.
    EXPECT_EQ(std::string(d.as_str().ptr, d.as_str().len), "u{abc");
}

TEST(EscapeDefault, AsciiOnly) {
    struct Case {
        char32_t c;
        const char* out;
    } cases[] = {
        {U'a', "a"},         {U' ', " "},
        {U'~', "~"},         {U'\t', "\\t"},
        {U'\r', "\\r"},      {U'\n', "\\n"},
        {U'\\', "\\\\"},     {U'\'', "\\'"},
        {U'"', "\\\""},      {0, "\\u{0}"},
        {0x7F, "\\u{7f}"},   {0xE9, "\\u{e9}"},
        {0x301, "\\u{301}"}, {0x1F600, "\\u{1f600}"},
    };
    for (const Case& k : cases) EXPECT_EQ(drain(zch::escape_default(k.c)), k.out);
}

// A surrogate is no character: the conversion refuses it, so no escape ever
// sees one from a `char`.
TEST(Escapes, SurrogatesAreNotCharacters) {
    // The first and last surrogates are refused and the value right after them is accepted, which
    // pins the upper edge of the range.
    EXPECT_TRUE(zc::char_::convert::char_try_from_u32(0xD800).is_err());
    EXPECT_TRUE(zc::char_::convert::char_try_from_u32(0xDFFF).is_err());
    EXPECT_TRUE(zc::char_::convert::char_try_from_u32(0xE000).is_ok());
}

}  // namespace
