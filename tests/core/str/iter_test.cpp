// The character iterator of a string and the escaping iterators over one.
#include "core/src/str/iter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "alloc/src/string.hpp"
#include "core/format_to_string.hpp"
#include "core/src/wtf8.hpp"

namespace {

namespace zc = zelk::core;
namespace zf = zelk::core::fmt;
using zelk_test::format;

TEST(Chars, BothEndsAndDebug) {
    // The iterator holds four characters in nine bytes. One is taken from each end first, so the
    // Debug text on the way shows the two middle ones, and printing must not advance the iterator
    // because both are still taken afterwards.
    auto it = zc::str::chars("a\u00e9\U0001F600z");
    EXPECT_EQ(*it.next(), U'a');
    EXPECT_EQ(*it.next_back(), U'z');
    EXPECT_EQ(format(zf::format_args<"{:?}">(it)), "Chars(['\u00e9', '\U0001F600'])");
    EXPECT_EQ(*it.next_back(), U'\U0001F600');
    EXPECT_EQ(*it.next(), U'\u00e9');
    // The front and back cursors have met, so both directions report none, and neither hands out a
    // character the other has already given.
    EXPECT_TRUE(it.next().is_none());
    EXPECT_TRUE(it.next_back().is_none());
    EXPECT_EQ(format(zf::format_args<"{:?}">(it)), "Chars([])");
    // Each character in its character Debug form.
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::str::chars("'\"\n"))),
              "Chars(['\\'', '\"', '\\n'])");
}

// Takes the iterator by value, so walking it to its end leaves the caller's iterator where it was.
// Characters are encoded back to UTF-8 so that the result can be compared byte for byte with
// formatted text.
template <class E>
std::string drain(E e) {
    std::string out;
    for (auto c = e.next(); c.is_some(); c = e.next()) {
        // Four bytes hold the longest UTF-8 encoding of one character, and the returned length
        // tells how many were written.
        char buf[4];
        out.append(buf, zf::encode_utf8(*c, buf));
    }
    return out;
}

// Iterating and Display give the same text, also after a partial walk.
TEST(StrEscape, IteratorAgreesWithDisplay) {
    // The mix covers the empty text, a combining mark at the start and after a letter, quotes, a
    // backslash, a newline and a tab, a no-break space, the highest code point and a control
    // character.
    const char* texts[] = {"", "plain", "\u0301a\u0301\n\"'\\", "\t\u00a0\U0010FFFF", "x\x01"};
    for (const char* t : texts) {
        zelk::Str s = zelk::Str::from_cstr(t);
        EXPECT_EQ(drain(zc::str::escape_debug(s)),
                  format(zf::format_args<"{}">(zc::str::escape_debug(s))));
        EXPECT_EQ(drain(zc::str::escape_default(s)),
                  format(zf::format_args<"{}">(zc::str::escape_default(s))));
        EXPECT_EQ(drain(zc::str::escape_unicode(s)),
                  format(zf::format_args<"{}">(zc::str::escape_unicode(s))));
    }
    auto e = zc::str::escape_debug("\u0301\u0301");
    EXPECT_EQ(*e.next(), U'\\');
    EXPECT_EQ(*e.next(), U'u');
    // The rest of the first escape, then the second extender unescaped.
    EXPECT_EQ(format(zf::format_args<"{}">(e)), "{301}\u0301");
    // Formatting above did not consume the pending characters, so the walk gives the same rest.
    EXPECT_EQ(drain(e), "{301}\u0301");
}

TEST(Drain, DebugShowsTheTextNotYetTaken) {
    auto s = zelk::alloc::string::String::from("xa\"b\ncy");
    // The range counts bytes: x is at 0, a at 1, the quote at 2, b at 3, the newline at 4 and c at
    // 5, so 1 to 6 leaves out x and y.
    auto d = s.drain(1, 6);
    EXPECT_EQ(format(zf::format_args<"{:?}">(d)), "Drain(\"a\\\"b\\nc\")");
    (void)d.next();
    // Taking one character drops the a from the Debug text, which still escapes the quote and the
    // newline.
    EXPECT_EQ(format(zf::format_args<"{:?}">(d)), "Drain(\"\\\"b\\nc\")");
}

TEST(IntoChars, TakesFromBothEndsAndDebugShowsWhatIsLeft) {
    auto c = zelk::alloc::string::String::from("\u00e9a\"b\u20ac").into_chars();
    EXPECT_EQ(format(zf::format_args<"{:?}">(c)), "IntoChars(\"\u00e9a\\\"b\u20ac\")");
    EXPECT_EQ(*c.next(), U'\u00e9');
    EXPECT_EQ(*c.next_back(), U'\u20ac');
    EXPECT_EQ(format(zf::format_args<"{:?}">(c)), "IntoChars(\"a\\\"b\")");
    EXPECT_EQ(*c.next(), U'a');
    EXPECT_EQ(*c.next(), U'"');
    // The b comes from the back while it is the last character left, so the front call after it
    // has to find nothing.
    EXPECT_EQ(*c.next_back(), U'b');
    EXPECT_TRUE(c.next().is_none());
    EXPECT_TRUE(c.next_back().is_none());
    EXPECT_EQ(format(zf::format_args<"{:?}">(c)), "IntoChars(\"\")");
}

TEST(EscapeIterators, DebugNamesTheIterator) {
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::char_::escape_debug(U'\n'))),
              "EscapeDebug { .. }");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::char_::escape_default(U'a'))),
              "EscapeDefault { .. }");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::char_::escape_unicode(U'a'))),
              "EscapeUnicode { .. }");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::str::escape_debug("a"))), "EscapeDebug { .. }");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::str::escape_default("a"))),
              "EscapeDefault { .. }");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::str::escape_unicode("a"))),
              "EscapeUnicode { .. }");
}

TEST(Wtf8, DebugEscapesSurrogatesByValue) {
    // ED A0 80 and ED BF BF are the three-byte forms of the surrogates D800 and DFFF, which UTF-8
    // forbids and WTF-8 admits. The combining mark after them is expected in escaped form too.
    std::string b = "a\xed\xa0\x80\"\xed\xbf\xbf\u0301";
    zc::wtf8::Wtf8 w({reinterpret_cast<const zelk::u8*>(b.data()), b.size()});
    EXPECT_EQ(format(zf::format_args<"{:?}">(w)), "\"a\\u{d800}\\\"\\u{dfff}\\u{301}\"");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::wtf8::Wtf8::from_str("\u00a0"))), "\"\\u{a0}\"");
}

}  // namespace
