// Byte escapes and the ASCII character type's Display and Debug.
#include "core/src/ascii/mod.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/format_to_string.hpp"
#include "core/src/ascii/ascii_char.hpp"
#include "core/src/slice/ascii.hpp"

namespace {

namespace zc = zelk::core;
namespace zf = zelk::core::fmt;
using zelk_test::format;

TEST(AsciiEscapeDefault, IteratesFromBothEnds) {
    // Both ends draw on the same four bytes, `\x0b`: once the back has given `b`, the front yields
    // `\`, `x`, `0` and then ends, so no byte comes out twice.
    auto e = zc::ascii::escape_default(0x0B);
    EXPECT_EQ(e.len(), 4u);
    EXPECT_EQ(*e.next(), '\\');
    EXPECT_EQ(*e.next_back(), 'b');
    EXPECT_EQ(*e.next(), 'x');
    EXPECT_EQ(*e.next(), '0');
    EXPECT_TRUE(e.next().is_none());
    EXPECT_EQ(format(zf::format_args<"{}">(zc::ascii::escape_default(0x7F))), "\\x7f");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zc::ascii::escape_default('a'))),
              "EscapeDefault { .. }");
}

// Bytes with a short escape use it, other control bytes take two lowercase hex digits, and a
// double quote stays bare because the delimiters are single quotes.
TEST(AsciiChar, DebugQuotesAndEscapes) {
    struct Case {
        zelk::u8 b;
        const char* debug;
    } cases[] = {
        {0, "'\\0'"},      {'\t', "'\\t'"}, {'\n', "'\\n'"},   {'\r', "'\\r'"},   {'\'', "'\\''"},
        {'\\', "'\\\\'"},  {'"', "'\"'"},   {0x01, "'\\x01'"}, {0x0B, "'\\x0b'"}, {0x1F, "'\\x1f'"},
        {0x7F, "'\\x7f'"}, {'a', "'a'"},    {' ', "' '"},
    };
    for (const Case& k : cases) {
        auto c = zc::ascii::ascii_char::from_u8(k.b);
        ASSERT_TRUE(c.is_some());
        EXPECT_EQ(format(zf::format_args<"{:?}">(*c)), k.debug) << int(k.b);
    }
    // 0x80 is the first value outside the seven-bit range.
    EXPECT_TRUE(zc::ascii::ascii_char::from_u8(0x80).is_none());
}

TEST(AsciiChar, DisplayPadsAsText) {
    auto c = *zc::ascii::ascii_char::from_u8('z');
    EXPECT_EQ(format(zf::format_args<"{}">(c)), "z");
    // Width, fill and precision act as they do on a one-character string: precision 0 cuts the `z`
    // away entirely.
    EXPECT_EQ(format(zf::format_args<"{:>3}|{:-<2}|{:.0}|">(c, c, c)), "  z|z-||");
}

TEST(EscapeAscii, IteratorAndDisplayAgree) {
    // The explicit length keeps the NUL inside the string; without it, construction would stop
    // after two characters.
    std::string in("a\"\x00\xff\n", 5);
    zelk::Slice<const zelk::u8> bytes{reinterpret_cast<const zelk::u8*>(in.data()), in.size()};
    auto e = zc::slice::escape_ascii(bytes);
    std::string iterated;
    for (auto b = e.next(); b.is_some(); b = e.next()) iterated.push_back(static_cast<char>(*b));
    EXPECT_EQ(iterated, "a\\\"\\x00\\xff\\n");
    // A fresh iterator is needed here, since the loop above has drained `e`.
    EXPECT_EQ(format(zf::format_args<"{}">(zc::slice::escape_ascii(bytes))), iterated);
    // Display of a partly consumed iterator writes only what is left.
    auto part = zc::slice::escape_ascii(bytes);
    // The first call takes `a`, the second only the backslash of the escaped quote, so the
    // remaining text starts in the middle of an escape.
    part.next();
    part.next();
    EXPECT_EQ(format(zf::format_args<"{}">(part)), "\"\\x00\\xff\\n");
    EXPECT_EQ(format(zf::format_args<"{:?}">(part)), "EscapeAscii { .. }");
}

}  // namespace
