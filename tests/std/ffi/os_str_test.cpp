// OS strings: text conversion, the boundary rule of splitting and truncating,
// ASCII case, ownership hand-overs, and the lossy and escaped text forms.
#include "std/src/ffi/os_str.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/format_to_string.hpp"
#include "std/ffi/os_bytes.hpp"
#include "support/panic.hpp"

namespace {

using zelk::Slice;
using zelk::u8;
using zelk::core::fmt::format_args;
using zelk::std::ffi::os_str::OsStr;
using zelk::std::ffi::os_str::OsString;
using zelk_test::format;

using zelk_test::os;
using zelk_test::str;

// Both splitting calls are run at the same index, so split_at_checked and split_at have to agree
// on what counts as a boundary.
TEST(OsStr, SplitAtOnlyAtBoundaries) {
    struct Case {
        const char* bytes;
        size_t at;
        bool ok;
    };
    // Index 0 and the full length pass. Elsewhere a whole UTF-8 character must end or start at the
    // index, so "\x80\x80" at 1 is refused although no character is cut there. An index past the
    // end, 3 in "ab", is refused too.
    const Case cases[] = {
        {"a\xC3\xA9", 1, true},         {"a\xC3\xA9", 2, false}, {"a\xC3\xA9", 3, true},
        {"\x80\x80", 1, false},         {"\x80\x80", 0, true},   {"\x80\x80", 2, true},
        {"\xC3\xA9\x80", 2, true},  // a character ends there
        {"\x80\xC3\xA9", 1, true},  // a character starts there
        {"\xF0\x9F\x98\x80", 2, false}, {"ab", 3, false},        {"", 0, true},
    };
    for (const Case& c : cases) {
        OsStr s = os(c.bytes);
        SCOPED_TRACE(testing::Message() << str(s) << " at " << c.at);
        auto checked = s.split_at_checked(c.at);
        EXPECT_EQ(checked.is_some(), c.ok);
        // The checks inside the lambda run only when split_at returns. A panic skips them and its
        // text is compared below.
        std::string msg = zelk_test::panic_message([&] {
            auto halves = s.split_at(c.at);
            EXPECT_EQ(str(halves.first) + str(halves.second), str(s));
            EXPECT_EQ(halves.first.len(), c.at);
        });
        EXPECT_EQ(msg, c.ok ? "(no panic)"
                            : "byte index " + std::to_string(c.at) + " is not an OsStr boundary");
    }
    OsString owned = OsString::from(os("a\xC3\xA9"));
    // Index 2 falls between C3 and A9. The refused call leaves the string usable, and the next one
    // shortens it to "a".
    EXPECT_EQ(zelk_test::panic_message([&] { owned.truncate(2); }),
              "byte index 2 is not an OsStr boundary");
    owned.truncate(1);
    EXPECT_EQ(str(owned), "a");
}

TEST(OsStr, TextConversions) {
    EXPECT_EQ(os("h\xC3\xA9").to_str().unwrap(), zelk::Str("h\xC3\xA9"));
    EXPECT_TRUE(os("a\xFF").to_str().is_none());
    // FF becomes one replacement character, and the cut-off sequence E2 82 becomes one as well
    // rather than two.
    auto lossy = os("a\xFF\xE2\x82z").to_string_lossy();
    EXPECT_TRUE(lossy.is_owned());
    EXPECT_EQ(lossy.as_str(), zelk::Str("a\xEF\xBF\xBD\xEF\xBF\xBDz"));
    EXPECT_TRUE(os("plain").to_string_lossy().is_borrowed());

    OsString valid = OsString::from("text");
    // The address is noted before the move; finding it again in the String shows that the buffer
    // was handed over, not copied.
    const u8* at = valid.as_bytes().ptr;
    auto s = std::move(valid).into_string();
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(s.value().as_ptr(), at);
    // On failure the error carries the OsString itself, so the caller gets the bytes back.
    auto bad = OsString::from(os("x\x80")).into_string();
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(str(bad.error()), "x\x80");
}

TEST(OsStr, AsciiCaseLeavesOtherBytesAlone) {
    OsStr s = os("Ab\xC3\x89z\xFF");
    EXPECT_EQ(str(s.to_ascii_lowercase()), "ab\xC3\x89z\xFF");
    EXPECT_EQ(str(s.to_ascii_uppercase()), "AB\xC3\x89Z\xFF");
    EXPECT_TRUE(s.eq_ignore_ascii_case(os("aB\xC3\x89Z\xFF")));
    // C3 89 and C3 A9 are É and é. They differ in case outside ASCII, so they do not match.
    EXPECT_FALSE(s.eq_ignore_ascii_case(os("aB\xC3\xA9Z\xFF")));
    EXPECT_FALSE(s.is_ascii());
    EXPECT_TRUE(os("abc").is_ascii());
}

TEST(OsString, SinkPushAndBoxing) {
    OsString s = OsString::with_capacity(64);
    s.push(os("a\xFF"));
    EXPECT_TRUE(zelk::core::fmt::write(s, format_args<"-{}-">(42)).is_ok());
    EXPECT_EQ(str(s), "a\xFF-42-");
    auto boxed = std::move(s).into_boxed_os_str();
    EXPECT_EQ(str(boxed.as_os_str()), "a\xFF-42-");
    OsString back = std::move(boxed).into_os_string();
    // Boxing drops the spare room: of the 64 bytes reserved, the 6 in use remain.
    EXPECT_EQ(back.capacity(), back.len());
    EXPECT_LT(OsString::from("a"), OsString::from("b"));
    EXPECT_LT(os("a"), os("a\x80"));
    EXPECT_EQ(OsString::from("x"), os("x"));
}

TEST(OsStr, TextForms) {
    OsStr s = os("a\"\xA0\xFF\n\xC3\xA9");
    // The debug form escapes invalid bytes as \xNN but keeps é as it is.
    EXPECT_EQ(format(format_args<"{:?}">(s)), "\"a\\\"\\xA0\\xFF\\n\xC3\xA9\"");
    EXPECT_EQ(format(format_args<"{}">(s.display())), "a\"\xEF\xBF\xBD\xEF\xBF\xBD\n\xC3\xA9");
    // Width counts characters: the three-byte replacement character takes one place, leaving three
    // for the stars.
    EXPECT_EQ(format(format_args<"[{:*<4}]">(os("\xFF"))), "[\xEF\xBF\xBD***]");
    EXPECT_EQ(format(format_args<"[{:>4}]">(os("ab"))), "[  ab]");
    EXPECT_EQ(format(format_args<"{:?}">(OsString::from("'"))), "\"'\"");
    EXPECT_EQ(format(format_args<"{}">(os(""))), "");
}

}  // namespace
