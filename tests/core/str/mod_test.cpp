// Slicing, its diagnostics, and the Display and Debug forms of the text errors.
#include "core/src/str/mod.hpp"

#include <gtest/gtest.h>

#include "../format_to_string.hpp"
#include "core/src/char/convert.hpp"
#include "core/src/char/decode.hpp"
#include "core/src/str/converts.hpp"

namespace {

namespace zstr = zelk::core::str;
namespace zc = zelk::core::char_;
using zelk::Str;

// The format text is a template argument, so it is fixed at compile time and a test names it in
// angle brackets.
template <zelk::core::fmt::rt::FixedString S, class... A>
std::string F(const A&... args) {
    return zelk_test::format(zelk::core::fmt::format_args<S>(args...));
}

// The bytes must not be valid UTF-8, since the result is asked for its error without a check. The
// length is passed separately and leaves out the literal's closing null.
zstr::Utf8Error utf8_error_of(const char* bytes, size_t n) {
    return zstr::from_utf8({reinterpret_cast<const zelk::u8*>(bytes), n}).error();
}

TEST(Utf8Error, DisplayAndDebug) {
    // E2 82 begins a three-byte character and the text stops there, so more input could still
    // complete it: the error has no length.
    auto incomplete = utf8_error_of("ab\xE2\x82", 4);
    // The parenthesis cannot continue the sequence, so the two bytes before it are wrong whatever
    // follows. The error starts at 1 and has length 2.
    auto invalid = utf8_error_of("x\xE2\x82(", 4);
    EXPECT_EQ(F<"{}">(incomplete), "incomplete utf-8 byte sequence from index 2");
    EXPECT_EQ(F<"{}">(invalid), "invalid utf-8 sequence of 2 bytes from index 1");
    EXPECT_EQ(F<"{:?}">(incomplete), "Utf8Error { valid_up_to: 2, error_len: None }");
    EXPECT_EQ(F<"{:?}">(invalid), "Utf8Error { valid_up_to: 1, error_len: Some(2) }");
    EXPECT_EQ(F<"{:#?}">(invalid),
              "Utf8Error {\n    valid_up_to: 1,\n    error_len: Some(\n        2,\n    ),\n}");
}

// Fixed texts go through `pad`, so width, fill and alignment apply.
TEST(TextErrors, FixedTextsArePadded) {
    EXPECT_EQ(F<"{}">(zc::CharTryFromError{}), "converted integer out of range for `char`");
    EXPECT_EQ(F<"{}">(zc::TryFromCharError{}), "unicode code point out of range");
    // The text has 31 characters, so a width of 33 with right alignment puts two spaces in front.
    EXPECT_EQ(F<"[{:>33}]">(zc::TryFromCharError{}), "[  unicode code point out of range]");
    EXPECT_EQ(F<"{}">(zc::convert::parse_char("").error()), "cannot parse char from empty string");
    // Here 29 characters are centred in 31, which leaves one fill character on each side.
    EXPECT_EQ(F<"[{:-^31}]">(zc::convert::parse_char("ab").error()),
              "[-too many characters in string-]");
    EXPECT_EQ(F<"{}">(zstr::parse_bool("yes").error()),
              "provided string was not `true` or `false`");
    // A precision cuts the text: the first eight characters are the word "provided". The parser
    // also rejects the upper-case spelling.
    EXPECT_EQ(F<"{:.8}">(zstr::parse_bool("TRUE").error()), "provided");
    EXPECT_EQ(F<"{:?}">(zc::convert::parse_char("").error()),
              "ParseCharError { kind: EmptyString }");
    EXPECT_EQ(F<"{:?}">(zc::CharTryFromError{}), "CharTryFromError(())");
    EXPECT_EQ(F<"{:?}">(zstr::parse_bool("").error()), "ParseBoolError");
    EXPECT_TRUE(zstr::parse_bool("true").value());
    EXPECT_FALSE(zstr::parse_bool("false").value());
}

TEST(TextErrors, UnpairedSurrogateInLowercaseHex) {
    // DABC lies in the high-surrogate range D800 to DBFF and has no low surrogate after it, so
    // decoding gives an error as its first item.
    const zelk::u16 units[] = {0xDABC};
    auto it = zc::decode_utf16({units, 1});
    auto e = it.next()->error();
    EXPECT_EQ(F<"{}">(e), "unpaired surrogate found: dabc");
    // Debug prints the same unit in decimal: DABC is 55996.
    EXPECT_EQ(F<"{:?}">(e), "DecodeUtf16Error { code: 55996 }");
}

TEST(Slice, BoundariesAndRanges) {
    // The text has 4 bytes: a at 0, the two-byte character at 1 and 2, and z at 3. Offset 2 is
    // therefore inside a character, 4 is the end and counts as a boundary, and 5 is past the end.
    Str s("a\xC3\xA9z");  // a, U+00E9, z
    EXPECT_TRUE(zstr::is_char_boundary(s, 0));
    EXPECT_TRUE(zstr::is_char_boundary(s, 1));
    EXPECT_FALSE(zstr::is_char_boundary(s, 2));
    EXPECT_TRUE(zstr::is_char_boundary(s, 3));
    EXPECT_TRUE(zstr::is_char_boundary(s, 4));
    EXPECT_FALSE(zstr::is_char_boundary(s, 5));
    EXPECT_EQ(zstr::slice(s, 1, 3), Str("\xC3\xA9"));
    // An empty range at the very end is allowed.
    EXPECT_EQ(zstr::slice(s, 4, 4), Str(""));
}

// The first failing check names the message; the string itself never shows.
TEST(SliceDeathTest, Diagnostics) {
    Str s("a\xC3\xA9");
    Str emoji("x\xF0\x9F\x98\x80y");
    // The expected text is a regular expression, hence the escaped dots and parentheses. It begins
    // with a place in this test file, so the message has to report the caller of slice.
    EXPECT_DEATH(zstr::slice(s, 2, 3),
                 "mod_test\\.cpp:[0-9]+:[0-9]+:\nstart byte index 2 is not a char boundary; it is "
                 "inside '\xC3\xA9' \\(bytes 1\\.\\.3 of string\\)");
    EXPECT_DEATH(zstr::slice(s, 0, 2),
                 "end byte index 2 is not a char boundary; it is inside '\xC3\xA9' \\(bytes "
                 "1\\.\\.3 of string\\)");
    // The emoji takes bytes 1 to 4, so the message gives its range as 1..5 and shows the whole
    // character, although the index points at its last byte.
    EXPECT_DEATH(zstr::slice(emoji, 1, 4),
                 "end byte index 4 is not a char boundary; it is inside '\xF0\x9F\x98\x80' "
                 "\\(bytes 1\\.\\.5 of string\\)");
    EXPECT_DEATH(zstr::slice(s, 4, 5),
                 "start byte index 4 is out of bounds for string of length 3");
    EXPECT_DEATH(zstr::slice(s, 1, 9), "end byte index 9 is out of bounds for string of length 3");
    // Reversed and out of range: the range check comes after the bounds checks.
    EXPECT_DEATH(zstr::slice(s, 3, 1), "byte range starts at 3 but ends at 1");
    // Index 9 is both past the end and greater than 1, and the start bound is reported first.
    EXPECT_DEATH(zstr::slice(s, 9, 1), "start byte index 9 is out of bounds");
    // Both ends inside characters: the start is named.
    EXPECT_DEATH(zstr::slice(emoji, 2, 3), "start byte index 2 is not a char boundary");
    // This call fails on its own, without slice in front of it, and its expected message carries
    // no index.
    EXPECT_DEATH(zstr::slice_error_fail_ct(s, 0, 9), "failed to slice string");
}

}  // namespace
