// Debug of text and characters and the other escape forms, against known
// answers written from the rules of literals (tools/unicode/gen_escape_cases.py),
// plus how the Debug forms drive their output.
#include <gtest/gtest.h>

#include <string>

#include "core/escape_cases.hpp"
#include "core/fmt/support.hpp"
#include "core/src/ascii/mod.hpp"
#include "core/src/bstr.hpp"
#include "core/src/char/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/slice/ascii.hpp"
#include "core/src/str/iter.hpp"
#include "core/src/str/lossy.hpp"

namespace {

namespace zc = zelk::core;
namespace zf = zelk::core::fmt;
using fmt_test::fmt;
using fmt_test::StringOut;

zelk::Str as_str(const std::string& s) { return zelk::Str(s.data(), s.size()); }
zelk::Slice<const zelk::u8> as_bytes(const std::string& s) {
    return {reinterpret_cast<const zelk::u8*>(s.data()), s.size()};
}

// `field` is hex: UTF-8 text, bytes, or a code point, as the kind says.
std::string render(const std::string& kind, const std::string& field) {
    std::string in = escape_cases::unhex(field);
    if (kind == "str_debug") return fmt(zf::format_args<"{:?}">(as_str(in)));
    if (kind == "str_escape_debug")
        return fmt(zf::format_args<"{}">(zc::str::escape_debug(as_str(in))));
    if (kind == "str_escape_default")
        return fmt(zf::format_args<"{}">(zc::str::escape_default(as_str(in))));
    if (kind == "str_escape_unicode")
        return fmt(zf::format_args<"{}">(zc::str::escape_unicode(as_str(in))));
    if (kind == "char_debug" || kind == "char_escape_default") {
        auto c = static_cast<char32_t>(std::stoul(field, nullptr, 16));
        if (kind == "char_debug") return fmt(zf::format_args<"{:?}">(c));
        return fmt(zf::format_args<"{}">(zc::char_::escape_default(c)));
    }
    if (kind == "byte_escape") {
        auto b = static_cast<zelk::u8>(std::stoul(field, nullptr, 16));
        return fmt(zf::format_args<"{}">(zc::ascii::escape_default(b)));
    }
    const std::string& bytes = in;
    if (kind == "bytestr_debug")
        return fmt(zf::format_args<"{:?}">(zc::bstr::ByteStr{as_bytes(bytes)}));
    if (kind == "lossy_debug")
        return fmt(zf::format_args<"{:?}">(zc::str::lossy::Debug{as_bytes(bytes)}));
    if (kind == "escape_ascii")
        return fmt(zf::format_args<"{}">(zc::slice::escape_ascii(as_bytes(bytes))));
    ADD_FAILURE() << "unknown kind " << kind;
    return "";
}

TEST(EscapeCases, MatchTheRulesOfLiterals) {
    auto rows = escape_cases::load("tests/core/fmt/data/escape_cases.tsv");
    ASSERT_GT(rows.size(), 1000u);
    int wrong = 0;
    for (const auto& r : rows) {
        std::string want = escape_cases::unhex(r[2]);
        std::string got = render(r[0], r[1]);
        if (got != want && ++wrong <= 20)
            ADD_FAILURE() << r[0] << " " << r[1] << ": got [" << got << "] want [" << want << "]";
    }
    EXPECT_EQ(wrong, 0);
}

// Quotes: a character escapes only the single quote, text only the double.
TEST(DebugStr, QuotesPerContext) {
    EXPECT_EQ(fmt(zf::format_args<"{:?}">(U'\'')), "'\\''");
    EXPECT_EQ(fmt(zf::format_args<"{:?}">(U'"')), "'\"'");
    EXPECT_EQ(fmt(zf::format_args<"{:?}">(zelk::Str("it's \"x\""))), "\"it's \\\"x\\\"\"");
    EXPECT_EQ(fmt(zf::format_args<"{}">(zc::str::escape_debug("'\""))), "\\'\\\"");
}

// A combining mark is escaped by Debug wherever it is, by `escape_debug`
// only at the start.
TEST(DebugStr, GraphemeExtenderAtStartAndInside) {
    EXPECT_EQ(fmt(zf::format_args<"{:?}">(U'\u0301')), "'\\u{301}'");
    EXPECT_EQ(fmt(zf::format_args<"{:?}">(zelk::Str("e\u0301"))), "\"e\\u{301}\"");
    EXPECT_EQ(fmt(zf::format_args<"{}">(zc::str::escape_debug("\u0301e\u0301"))),
              "\\u{301}e\u0301");
}

// Width, precision and fill do not apply to the Debug forms of text and
// characters; Display of a character pads.
TEST(DebugStr, IgnoresWidthAndPrecision) {
    EXPECT_EQ(fmt(zf::format_args<"{:>8?}">(zelk::Str("ab"))), "\"ab\"");
    EXPECT_EQ(fmt(zf::format_args<"{:*^9.1?}">(zelk::Str("ab"))), "\"ab\"");
    EXPECT_EQ(fmt(zf::format_args<"{:>6?}">(U'x')), "'x'");
    EXPECT_EQ(fmt(zf::format_args<"{:>3}">(U'x')), "  x");
    EXPECT_EQ(fmt(zf::format_args<"{:.0}|">(U'x')), "|");
}

// One write per run of unescaped text, not per character; runs may hold
// non-ASCII printable characters.
TEST(DebugStr, OneWritePerUnescapedRun) {
    struct Case {
        const char* text;
        const char* out;
        int writes;  // write_str calls between the quotes
    } cases[] = {
        {"", "\"\"", 0},
        {"hello world", "\"hello world\"", 1},
        {"h\u00e9llo w\u00f6rld \u2192 \U0001F600", "\"h\u00e9llo w\u00f6rld \u2192 \U0001F600\"",
         1},
        {"a\nb", "\"a\\nb\"", 3},
        {"\n\n", "\"\\n\\n\"", 2},
        {"ab\u00a0", "\"ab\\u{a0}\"", 2},
        {"\"q\"", "\"\\\"q\\\"\"", 3},
    };
    for (const Case& k : cases) {
        StringOut out;
        zf::Formatter f = zf::Formatter::new_(out);
        ASSERT_TRUE(zf::fmt_debug(zelk::Str::from_cstr(k.text), f).is_ok());
        EXPECT_EQ(out.s, k.out);
        EXPECT_EQ(out.str_calls, k.writes) << k.text;
        EXPECT_EQ(out.char_calls, 2) << k.text;  // the quotes
    }
}

// A failing output stops the Debug form at once.
TEST(DebugStr, StopsAtTheFirstError) {
    for (size_t budget = 0; budget < 12; ++budget) {
        StringOut out;
        out.budget = budget;
        zf::Formatter f = zf::Formatter::new_(out);
        EXPECT_TRUE(zf::fmt_debug(zelk::Str("ab\ncd\u0301e"), f).is_err()) << budget;
        EXPECT_LE(out.s.size(), budget);
    }
}

// Surrogates are not characters: they cannot reach the character escapes
// from text, and the byte forms show their bytes.
TEST(DebugStr, SurrogateBytes) {
    std::string b = "\xed\xa0\x80";
    EXPECT_EQ(fmt(zf::format_args<"{:?}">(zc::bstr::ByteStr{as_bytes(b)})), "\"\\xed\\xa0\\x80\"");
    EXPECT_EQ(fmt(zf::format_args<"{:?}">(zc::str::lossy::Debug{as_bytes(b)})),
              "\"\\xED\\xA0\\x80\"");
}

}  // namespace
