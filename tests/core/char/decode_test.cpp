// The UTF-16 iterator against Python's utf-16-le decoder, and the character
// conversions.
#include "core/src/char/decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../str/cases.hpp"
#include "core/src/char/convert.hpp"
#include "core/src/str/validations.hpp"

namespace {

namespace zc = zelk::core::char_;
using zelk::u16;
using zelk::u8;

// Each row gives the byte order, the input in hex, the strict decoder's outcome and the expected
// lossy UTF-8 in hex. Errors are replaced one by one as the iterator reports them, so the text
// also checks how many there are and where they fall.
TEST(DecodeUtf16, AgreesWithPython) {
    size_t checked = 0;
    for (const auto& row : utf_cases::load("utf16_cases.tsv")) {
        if (row[0] != "le") continue;
        std::string bytes = utf_cases::unhex(row[1]);
        // An odd byte count cannot be split into whole 16-bit units, so such rows do not apply to
        // this iterator.
        if (bytes.size() % 2 != 0) continue;
        std::vector<u16> units;
        // The low byte comes first. Casting to u8 before widening keeps a byte such as 0xD8 from
        // being sign-extended where char is signed.
        for (size_t i = 0; i < bytes.size(); i += 2)
            units.push_back(
                static_cast<u16>(static_cast<u8>(bytes[i]) | static_cast<u8>(bytes[i + 1]) << 8));
        auto it = zc::decode_utf16({units.data(), units.size()});
        std::string lossy;
        bool any_error = false;
        for (auto item = it.next(); item.is_some(); item = it.next()) {
            u8 buf[4];
            if (item->is_ok()) {
                size_t n = zelk::core::str::validations::encode_utf8_raw(item->value(), buf);
                lossy.append(reinterpret_cast<char*>(buf), n);
            } else {
                u16 unit = item->error().unpaired_surrogate();
                EXPECT_TRUE(unit >= 0xD800 && unit <= 0xDFFF);
                // These three bytes are U+FFFD in UTF-8, one for each unpaired surrogate.
                lossy += "\xEF\xBF\xBD";
                any_error = true;
            }
        }
        EXPECT_EQ(utf_cases::hex(lossy), row[3]) << row[1];
        EXPECT_EQ(any_error, row[2] == "err 0") << row[1];
        ++checked;
    }
    // Keeps the test from passing when the table is empty or nearly every row was skipped.
    EXPECT_GT(checked, 50u);
}

// 0xD800 needs a low surrogate after it but meets 0x0061, which must still come out as its own
// item rather than be swallowed with the error. 0xDC05 has no high surrogate before it, and 0xDBFF
// is cut off by the end of input.
TEST(DecodeUtf16, ReportsTheUnpairedUnit) {
    const u16 units[] = {0xD800, 0x0061, 0xDC05, 0xDBFF};
    auto it = zc::decode_utf16({units, 4});
    const struct {
        bool ok;
        uint32_t value;
    } expected[] = {{false, 0xD800}, {true, 0x61}, {false, 0xDC05}, {false, 0xDBFF}};
    for (const auto& e : expected) {
        auto item = it.next();
        ASSERT_TRUE(item.is_some());
        ASSERT_EQ(item->is_ok(), e.ok);
        EXPECT_EQ(e.ok ? static_cast<uint32_t>(item->value()) : item->error().unpaired_surrogate(),
                  e.value);
    }
    EXPECT_TRUE(it.next().is_none());
}

// The rows sit on the edges of the surrogate gap, 0xD800 to 0xDFFF, and of the upper limit
// 0x10FFFF. The narrower conversions are tried at the largest value that fits and at the next one.
TEST(CharConvert, ScalarValuesOnly) {
    const struct {
        uint32_t value;
        bool ok;
    } cases[] = {{0, true},        {0x7F, true},      {0xD7FF, true},
                 {0xD800, false},  {0xDFFF, false},   {0xE000, true},
                 {0x10FFFF, true}, {0x110000, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases) EXPECT_EQ(zc::convert::char_try_from_u32(c.value).is_ok(), c.ok);
    EXPECT_TRUE(zc::convert::u8_try_from_char(U'\xFF').is_ok());
    EXPECT_TRUE(zc::convert::u8_try_from_char(U'\x100').is_err());
    EXPECT_TRUE(zc::convert::u16_try_from_char(U'\xFFFF').is_ok());
    EXPECT_TRUE(zc::convert::u16_try_from_char(U'\U00010000').is_err());
}

// Length is counted in characters, not bytes: the four bytes of U+1F600 parse as one, while
// `\xC3\xA9x` is three bytes but two characters and is refused.
TEST(CharConvert, ParseExactlyOneCharacter) {
    using zc::convert::CharErrorKind;
    auto p = [](const char* s) { return zc::convert::parse_char(zelk::Str::from_cstr(s)); };
    EXPECT_EQ(p("a").value(), U'a');
    EXPECT_EQ(p("\xF0\x9F\x98\x80").value(), U'\U0001F600');
    EXPECT_EQ(p("").error().kind, CharErrorKind::EmptyString);
    EXPECT_EQ(p("ab").error().kind, CharErrorKind::TooManyChars);
    EXPECT_EQ(p("\xC3\xA9x").error().kind, CharErrorKind::TooManyChars);
    EXPECT_EQ(zc::convert::description(p("").error()),
              zelk::Str("cannot parse char from empty string"));
    EXPECT_EQ(zc::convert::description(p("ab").error()),
              zelk::Str("too many characters in string"));
}

}  // namespace
