// Borrowed C strings: finding the terminator (byte-wise and word-wise), the
// two error types with their texts, text conversion and the Debug form.
#include "core/src/ffi/c_str.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format_to_string.hpp"

namespace {

using zelk::Slice;
using zelk::u8;
using zelk::core::ffi::CStr;
using zelk::core::ffi::FromBytesWithNulError;
using zelk::core::fmt::format_args;
using zelk_test::format;

// Checks how a borrowed C string is made from bytes, what the failures say, and how the result
// converts, prints and compares. One constructor wants the only NUL at the very end; the other
// stops at the first NUL and ignores what follows. The helpers build inputs and turn slices back
// into vectors for comparison. A slice made here only points into its vector, so the vector must
// outlive any string taken from it.
Slice<const u8> bytes(const std::vector<u8>& v) { return {v.data(), v.size()}; }
std::vector<u8> vec(Slice<const u8> s) { return std::vector<u8>(s.ptr, s.ptr + s.len); }

// Every index in `nuls` must be below `n`, since the writes are unchecked. For example, 17 with
// {15} gives a NUL at 15 followed by one x, so the input is not terminated at its end.
std::vector<u8> filled(size_t n, std::vector<size_t> nuls) {
    std::vector<u8> v(n, 'x');
    for (size_t i : nuls) v[i] = 0;
    return v;
}

// For the bytes a, 0, b, 0 the interior NUL is at 1 and the prefix has length 2, as it includes
// its terminator. The fields are signed to leave room for the negative markers.
struct Case {
    std::vector<u8> input;
    long interior;  // position of an interior NUL; -1 when terminated, -2 when not
    long until;     // length of the `from_bytes_until_nul` prefix; -1 when none
};

TEST(CStr, FindsTheTerminatorAtEveryLengthAndAlignment) {
    // An interior NUL is reported even when the last byte is not NUL, as in a, 0, b. The longer
    // rows put the NUL just before, at or well past multiples of 8.
    const Case cases[] = {
        {{}, -2, -1},
        {{0}, -1, 1},
        {{'a', 'b', 0}, -1, 3},
        {{'a', 'b'}, -2, -1},
        {{'a', 0, 'b', 0}, 1, 2},
        {{'a', 0, 'b'}, 1, 2},
        {filled(16, {15}), -1, 16},
        {filled(17, {15}), 15, 16},
        {filled(40, {39}), -1, 40},
        {filled(40, {21, 39}), 21, 22},
        {filled(40, {}), -2, -1},
        {filled(100, {64}), 64, 65},
    };
    for (const Case& c : cases) {
        // The same bytes at every offset from an 8-byte boundary.
        for (size_t shift = 0; shift < 8; ++shift) {
            SCOPED_TRACE(testing::Message() << c.input.size() << " bytes, shift " << shift);
            // The longest input is 100 bytes and the largest shift 7, so 128 is enough. The
            // alignment makes `shift` the exact distance from a word boundary.
            alignas(8) u8 buf[128];
            std::copy(c.input.begin(), c.input.end(), buf + shift);
            Slice<const u8> in{buf + shift, c.input.size()};
            auto r = CStr::from_bytes_with_nul(in);
            if (c.interior == -1) {
                ASSERT_TRUE(r.is_ok());
                // An equal pointer shows that the string borrows the input instead of copying it.
                EXPECT_EQ(r.value().to_bytes_with_nul().ptr, in.ptr);
                // The count leaves out the terminator.
                EXPECT_EQ(r.value().count_bytes(), c.input.size() - 1);
            } else if (c.interior == -2) {
                ASSERT_TRUE(r.is_err());
                EXPECT_EQ(r.error(), FromBytesWithNulError::not_nul_terminated());
            } else {
                ASSERT_TRUE(r.is_err());
                EXPECT_EQ(r.error(), FromBytesWithNulError::interior_nul(c.interior));
            }
            auto u = CStr::from_bytes_until_nul(in);
            if (c.until < 0) {
                EXPECT_TRUE(u.is_err());
            } else {
                ASSERT_TRUE(u.is_ok());
                EXPECT_EQ(u.value().to_bytes_with_nul().len, static_cast<size_t>(c.until));
            }
        }
    }
}

TEST(CStr, ErrorTexts) {
    auto interior = CStr::from_bytes_with_nul(bytes({'a', 0, 'b', 0}));
    EXPECT_EQ(format(format_args<"{}">(interior.error())),
              "data provided contains an interior nul byte at byte position 1");
    EXPECT_EQ(format(format_args<"{:?}">(interior.error())), "InteriorNul { position: 1 }");
    auto open = CStr::from_bytes_with_nul(bytes({'a'}));
    EXPECT_EQ(format(format_args<"{}">(open.error())), "data provided is not nul terminated");
    EXPECT_EQ(format(format_args<"{:?}">(open.error())), "NotNulTerminated");
    auto until = CStr::from_bytes_until_nul(bytes({'a', 'b'}));
    EXPECT_EQ(format(format_args<"{}">(until.error())), "data provided does not contain a nul");
    EXPECT_EQ(format(format_args<"{:?}">(until.error())), "FromBytesUntilNulError(())");
}

TEST(CStr, TextAndDebug) {
    std::vector<u8> good = {'h', 0xC3, 0xA9, 0};
    auto s = CStr::from_bytes_with_nul(bytes(good)).unwrap();
    ASSERT_TRUE(s.to_str().is_ok());
    EXPECT_EQ(s.to_str().value(), zelk::Str("h\xC3\xA9"));
    // 0x80 cannot start a UTF-8 sequence, so only the a before it is valid and the error reports
    // 1.
    std::vector<u8> bad = {'a', 0x80, '"', 0};
    auto b = CStr::from_bytes_with_nul(bytes(bad)).unwrap();
    ASSERT_TRUE(b.to_str().is_err());
    EXPECT_EQ(b.to_str().error().valid_up_to(), 1u);
    // The byte-string form: lowercase hexadecimal for invalid bytes.
    EXPECT_EQ(format(format_args<"{:?}">(b)), "\"a\\x80\\\"\"");
    // A default-constructed string is a valid empty one, not a null state.
    EXPECT_EQ(format(format_args<"{:?}">(CStr())), "\"\"");
    EXPECT_TRUE(CStr().is_empty());
    auto lit = CStr::from_literal("abc");
    EXPECT_EQ(vec(lit.to_bytes()), (std::vector<u8>{'a', 'b', 'c'}));
    EXPECT_EQ(CStr::from_ptr("abc"), lit);
}

TEST(CStr, OrderIsByBytesWithAPrefixFirst) {
    EXPECT_LT(CStr::from_literal("ab"), CStr::from_literal("abc"));
    EXPECT_LT(CStr::from_literal(""), CStr::from_literal("a"));
    // The byte 0xFF is negative where `char` is signed, so the comparison must treat bytes as
    // unsigned to place it after the letter.
    EXPECT_LT(CStr::from_literal("a"), CStr::from_literal("\xff"));
    EXPECT_EQ(CStr::from_literal("ab") <=> CStr::from_literal("ab"), std::strong_ordering::equal);
}

}  // namespace
