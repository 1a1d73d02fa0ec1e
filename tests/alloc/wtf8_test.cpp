// WTF-8: decoding UTF-16 with unpaired surrogates kept, conversion to String
// strictly and lossily, Display, and slicing diagnostics; known answers from
// Python's "surrogatepass" and "replace" codecs.
#include "alloc/src/wtf8.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/format_to_string.hpp"
#include "../core/str/cases.hpp"
#include "alloc_spy.hpp"

namespace {

namespace zw = zelk::alloc::wtf8;
using zelk::Slice;
using zelk::u16;
using zelk::u8;

// The copy goes by length, so a zero byte inside the text survives, and ill-formed UTF-8 such as
// ED A0 80 is compared byte for byte.
std::string bytes_text(Slice<const u8> b) {
    return std::string(reinterpret_cast<const char*>(b.ptr), b.len);
}

template <zelk::core::fmt::rt::FixedString S, class... A>
std::string F(const A&... args) {
    return zelk_test::format(zelk::core::fmt::format_args<S>(args...));
}

std::vector<u16> units_of(const std::string& le) {
    std::vector<u16> u(le.size() / 2);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    // The units take the host's byte order, and the input must hold whole two-byte units because
    // the copy takes its full length.
    if (!le.empty()) memcpy(u.data(), le.data(), le.size());
    return u;
}

TEST(Wtf8, AgreesWithPython) {
    auto rows = utf_cases::load("wtf8_cases.tsv");
    // Without this floor an empty or cut-off table would pass with hardly a row checked.
    ASSERT_GT(rows.size(), 50u);
    for (const auto& row : rows) {
        auto units = units_of(utf_cases::unhex(row[0]));
        std::string wtf8 = utf_cases::unhex(row[1]);
        std::string lossy = utf_cases::unhex(row[2]);
        // The two columns differ exactly when the lossy form replaced a surrogate, so their
        // inequality serves as the expected answer for the checks below.
        bool has_surrogate = wtf8 != lossy;

        zw::Wtf8Buf buf = zw::Wtf8Buf::from_wide({units.data(), units.size()});
        ASSERT_EQ(bytes_text(buf.as_slice().as_bytes()), wtf8) << row[0];
        EXPECT_EQ(buf.known_surrogate_free(), !has_surrogate);
        EXPECT_EQ(buf.as_slice().next_surrogate(0).is_some(), has_surrogate);
        EXPECT_EQ(F<"{}">(buf.as_slice()), lossy);
        EXPECT_EQ(bytes_text(zw::to_string_lossy(buf.as_slice()).as_bytes()), lossy);

        // into_string consumes its buffer, so it gets a second one and buf stays intact for the
        // lossy conversion.
        zw::Wtf8Buf copy = zw::Wtf8Buf::from_wide({units.data(), units.size()});
        auto strict = std::move(copy).into_string();
        ASSERT_EQ(strict.is_ok(), !has_surrogate);
        if (has_surrogate) {
            // The buffer comes back unchanged.
            EXPECT_EQ(bytes_text(strict.error().as_slice().as_bytes()), wtf8);
        } else {
            EXPECT_EQ(bytes_text(strict.value().as_bytes()), wtf8);
        }

        // A surrogate such as ED A0 80 and its replacement EF BF BD both take three bytes, so the
        // lossy conversion can overwrite in place. The unchanged pointer and the empty spy record
        // check that.
        const u8* before = buf.as_slice().as_bytes().ptr;
        spy::start();
        zelk::String fixed = std::move(buf).into_string_lossy();
        EXPECT_TRUE(spy::stop().empty());
        EXPECT_EQ(bytes_text(fixed.as_bytes()), lossy);
        if (!lossy.empty()) {
            EXPECT_EQ(fixed.as_ptr(), before);
        }
    }
}

TEST(Wtf8, SurrogatesJoinWhenPushedInPairs) {
    zw::Wtf8Buf b = zw::Wtf8Buf::from_str("a");
    b.push_code_point(0xD83D);
    EXPECT_FALSE(b.known_surrogate_free());
    // The pair gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, so the lead's three bytes give way
    // to one four-byte sequence.
    b.push_code_point(0xDE00);
    EXPECT_EQ(bytes_text(b.as_slice().as_bytes()), "a\xF0\x9F\x98\x80");
    // A lone trail surrogate stays three bytes; a later lead does not join
    // backwards.
    b.push_code_point(0xDC00);
    b.push_code_point(0xD800);
    EXPECT_EQ(bytes_text(b.as_slice().as_bytes()), "a\xF0\x9F\x98\x80\xED\xB0\x80\xED\xA0\x80");

    const u16 trail[] = {0xDE00, 0x62};
    zw::Wtf8Buf tail = zw::Wtf8Buf::from_wide({trail, 2});
    zw::Wtf8Buf head = zw::Wtf8Buf::from_wide(Slice<const u16>{trail, 0});
    head.push_code_point(0xD83D);
    // The lead ends one buffer and the trail starts the other, so joining at the seam must give
    // four bytes, not six.
    head.push_wtf8(tail.as_slice());
    EXPECT_EQ(bytes_text(head.as_slice().as_bytes()),
              "\xF0\x9F\x98\x80"
              "b");
    auto s = std::move(head).into_string();
    ASSERT_TRUE(s.is_ok());
}

TEST(Wtf8, DisplayPadsOnlySurrogateFreeText) {
    const u16 lone[] = {0x61, 0xD800};
    zw::Wtf8Buf with = zw::Wtf8Buf::from_wide({lone, 2});
    zw::Wtf8Buf without = zw::Wtf8Buf::from_str("ab");
    EXPECT_EQ(F<"[{:>5}]">(without.as_slice()), "[   ab]");
    EXPECT_EQ(F<"[{:.1}]">(without.as_slice()), "[a]");
    // Two characters in a width of 5 would get three spaces if padding applied; text with a
    // surrogate is written without them.
    EXPECT_EQ(F<"[{:>5}]">(with.as_slice()), "[a\xEF\xBF\xBD]");
}

TEST(Wtf8DeathTest, SlicingDiagnostics) {
    const u16 units[] = {0x61, 0xD800, 0x62};
    zw::Wtf8Buf b = zw::Wtf8Buf::from_wide({units, 3});  // a, ED A0 80, b
    zelk::core::wtf8::Wtf8 s = b.as_slice();
    // The code point boundaries are 0, 1, 4 and 5, so offsets 2 and 3 fall inside the surrogate.
    EXPECT_EQ(bytes_text(s.slice(1, 4).as_bytes()), "\xED\xA0\x80");
    EXPECT_DEATH(s.slice(2, 4),
                 "wtf8_test\\.cpp:[0-9]+:[0-9]+:\nbyte index 2 is not a code point boundary");
    EXPECT_DEATH(s.slice(0, 3), "byte index 3 is not a code point boundary");
    EXPECT_DEATH(s.slice(6, 6), "start byte index 6 is out of bounds for string of length 5");
    EXPECT_DEATH(s.slice(0, 6), "end byte index 6 is out of bounds for string of length 5");
    EXPECT_DEATH(s.slice(4, 1), "byte range starts at 4 but ends at 1");
}

}  // namespace
