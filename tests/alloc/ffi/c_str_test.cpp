// CString construction with its NUL checks, exact blocks, the errors that
// give the bytes back with their texts, the conversions to text and bytes,
// and the conversion of NulError into an I/O error.
#include "alloc/src/ffi/c_str.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc/alloc_spy.hpp"
#include "core/format_to_string.hpp"
#include "std/src/io/error.hpp"

namespace {

using zelk::Slice;
using zelk::u8;
using zelk::Vec;
using zelk::alloc::ffi::CString;
using zelk::alloc::ffi::FromVecWithNulError;
using zelk::alloc::ffi::NulError;
using zelk::core::ffi::CStr;
using zelk::core::fmt::format_args;
using zelk_test::format;

// Copies by pointer and length, so interior zeros and a trailing terminator stay in the result and
// can be compared.
std::vector<u8> bytes_of(Slice<const u8> s) { return std::vector<u8>(s.ptr, s.ptr + s.len); }
std::vector<u8> bytes_of(const Vec<u8>& v) { return bytes_of(v.as_slice()); }

// One construction attempt: the input without a terminator, and the index of the first zero in it.
struct Case {
    std::vector<u8> input;
    // Signed so that -1 can mark the rows that succeed; it is cast to size_t only on the error
    // branch, where it is at least 0.
    long nul_at;  // -1: none
};

TEST(CString, NewChecksForTheFirstNul) {
    std::vector<u8> sixteen(16, 'x');
    sixteen[15] = 0;
    std::vector<u8> long_two(40, 'y');
    // Two zeros, at 21 and 30, so a search that reported just some zero instead of the first would
    // fail. The 16-byte input above has its only zero in the last position, where a search ending
    // one byte early would miss it.
    long_two[21] = 0;
    long_two[30] = 0;
    std::vector<u8> long_clean(40, 'z');
    const Case cases[] = {
        {{}, -1},      {{'a', 'b', 'c'}, -1}, {{'a', 0, 'b'}, 1}, {{0}, 0},
        {sixteen, 15}, {long_two, 21},        {long_clean, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        // Recording spans the inner block, so the destruction of the result is logged too. The
        // std::vector temporaries built meanwhile do not count: the log is expected to hold
        // exactly two calls.
        spy::start();
        {
            auto r = CString::new_(Slice<const u8>{c.input.data(), c.input.size()});
            if (c.nul_at < 0) {
                ASSERT_TRUE(r.is_ok());
                EXPECT_EQ(bytes_of(r.value().as_bytes()), c.input);
                auto with_nul = c.input;
                with_nul.push_back(0);
                EXPECT_EQ(bytes_of(r.value().as_bytes_with_nul()), with_nul);
                // This std::string constructor reads up to the first zero, so equality shows that
                // the terminator directly follows the content.
                EXPECT_EQ(std::string(r.value().as_ptr()),
                          std::string(c.input.begin(), c.input.end()));
            } else {
                ASSERT_TRUE(r.is_err());
                EXPECT_EQ(r.error().nul_position(), static_cast<size_t>(c.nul_at));
                EXPECT_EQ(bytes_of(r.error().bytes()), c.input);
                // The error keeps the block made for the string, including the room for the
                // terminator that was never written: {'a', 0, 'b'} has length 3 and capacity 4.
                EXPECT_EQ(r.error().bytes().capacity(), c.input.size() + 1);
            }
        }
        // One exact block of length + 1, freed once.
        auto calls = spy::stop();
        ASSERT_EQ(calls.size(), 2u) << spy::describe(calls);
        // The fields after the kind are new size, old size and alignment. Success and failure
        // share the same trace, and empty input still takes one byte for the terminator.
        EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, c.input.size() + 1, 0, 1}));
        EXPECT_EQ(calls[1], (spy::Call{spy::Call::Dealloc, 0, c.input.size() + 1, 1}));
    }
}

// An empty string still has one readable byte, so its length is 0 without the terminator and 1
// with it.
TEST(CString, DefaultIsTheLoneTerminator) {
    CString s;
    EXPECT_EQ(bytes_of(s.as_bytes_with_nul()), std::vector<u8>{0});
    EXPECT_EQ(s.as_bytes().len, 0u);
}

TEST(CString, DropClearsTheFirstByteBeforeFreeing) {
    // The braces destroy the string between start and stop, while the spy is recording.
    spy::start();
    { auto s = CString::new_("secret").unwrap(); }
    spy::stop();
    // The text began with 's', which is not zero, so a zero here can only come from the destructor
    // clearing the byte before the block is released.
    EXPECT_EQ(spy::last_freed_first_byte, 0);
}

TEST(CString, FromVecUncheckedMakesTheBlockExact) {
    // Full: grows by exactly the terminator. Roomy: shrinks to length + 1.
    for (size_t cap : {3u, 10u}) {
        Vec<u8> v = Vec<u8>::with_capacity(cap);
        v.extend_from_slice(reinterpret_cast<const u8*>("abc"), 3);
        // Recording starts after the vector is filled, which keeps its own first allocation out of
        // the log.
        spy::start();
        CString s = CString::from_vec_unchecked(std::move(v));
        auto calls = spy::stop();
        ASSERT_EQ(calls.size(), 1u) << spy::describe(calls);
        EXPECT_EQ(calls[0], (spy::Call{spy::Call::Realloc, 4, cap, 1}));
        EXPECT_EQ(bytes_of(s.as_bytes_with_nul()), (std::vector<u8>{'a', 'b', 'c', 0}));
        // into_bytes removes the terminator from the length but leaves the block as it is, hence
        // length 3 with capacity 4.
        Vec<u8> back = std::move(s).into_bytes();
        EXPECT_EQ(bytes_of(back), (std::vector<u8>{'a', 'b', 'c'}));
        EXPECT_EQ(back.capacity(), 4u);
    }
}

TEST(NulError, TextsAndRecovery) {
    // The length is passed explicitly because the literal holds a zero; measured as a C string it
    // would end after "a".
    auto r = CString::new_(Slice<const u8>{reinterpret_cast<const u8*>("a\0b"), 3});
    ASSERT_TRUE(r.is_err());
    NulError e = std::move(r.error());
    // Display names only the position, while Debug adds the whole input as decimal bytes, 'a'
    // being 97. The pretty form puts each field and each byte on its own line with a trailing
    // comma.
    EXPECT_EQ(format(format_args<"{}">(e)), "nul byte found in provided data at position: 1");
    EXPECT_EQ(format(format_args<"{:?}">(e)), "NulError(1, [97, 0, 98])");
    EXPECT_EQ(format(format_args<"{:#?}">(e)),
              "NulError(\n    1,\n    [\n        97,\n        0,\n        98,\n    ],\n)");
    Vec<u8> back = std::move(e).into_vec();
    EXPECT_EQ(bytes_of(back), (std::vector<u8>{'a', 0, 'b'}));
}

TEST(NulError, BecomesTheConstantIoErrorAndFreesItsBytes) {
    // Taken before anything is built, so that the later comparison covers both the error's bytes
    // and whatever the I/O error might hold.
    long before = spy::live_blocks;
    spy::start();
    auto bad = CString::new_(Slice<const u8>{reinterpret_cast<const u8*>("x\0y"), 3});
    ASSERT_TRUE(bad.is_err());
    auto err = zelk::std::io::Error::from(std::move(bad.error()));
    // Checked while both bad and err are still in scope: the bytes must be released by the
    // conversion itself, not by a later destructor, and the new error must own no block of its
    // own.
    EXPECT_EQ(spy::live_blocks, before);
    spy::stop();
    EXPECT_EQ(err.kind(), zelk::std::io::ErrorKind::InvalidInput);
    EXPECT_EQ(err.tag(), zelk::std::io::error::repr_bitpacked::TAG_SIMPLE_MESSAGE);
    EXPECT_EQ(format(format_args<"{}">(err)), "data provided contains a nul byte");
}

// Takes the capacity separately from the length, so a caller can hand over a block with spare room
// and then see whether it was resized. The capacity should be at least the number of bytes, or the
// vector would grow past it.
Vec<u8> vec_of(std::vector<u8> bytes, size_t capacity) {
    Vec<u8> v = Vec<u8>::with_capacity(capacity);
    v.extend_from_slice(bytes.data(), bytes.size());
    return v;
}

TEST(CString, FromVecWithNul) {
    // Terminated: the block is made exact.
    auto ok = CString::from_vec_with_nul(vec_of({'a', 'b', 0}, 10));
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(bytes_of(ok.value().as_bytes_with_nul()), (std::vector<u8>{'a', 'b', 0}));
    // into_bytes_with_nul keeps the terminator in the length, so capacity 3 means the ten-byte
    // block was cut to precisely its content.
    EXPECT_EQ(std::move(ok.value()).into_bytes_with_nul().capacity(), 3u);

    // One rejected input with the expected kind and both texts of the error.
    struct Bad {
        std::vector<u8> input;
        FromVecWithNulError::Kind kind;
        const char* display;
        const char* debug;
    };
    // In the second row the final zero does not excuse the one at index 1, and that earlier
    // position is reported. The empty row has no last byte at all, so it counts as not terminated.
    const Bad bad[] = {
        {{'a', 'b'},
         FromVecWithNulError::Kind::NotNulTerminated,
         "data provided is not nul terminated",
         "FromVecWithNulError { error_kind: NotNulTerminated, bytes: [97, 98] }"},
        {{'a', 0, 'b', 0},
         FromVecWithNulError::Kind::InteriorNul,
         "data provided contains an interior nul byte at pos 1",
         "FromVecWithNulError { error_kind: InteriorNul(1), bytes: [97, 0, 98, 0] }"},
        {{},
         FromVecWithNulError::Kind::NotNulTerminated,
         "data provided is not nul terminated",
         "FromVecWithNulError { error_kind: NotNulTerminated, bytes: [] }"},
    };
    for (const Bad& b : bad) {
        auto r = CString::from_vec_with_nul(vec_of(b.input, 8));
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error().kind(), b.kind);
        EXPECT_EQ(format(format_args<"{}">(r.error())), b.display);
        EXPECT_EQ(format(format_args<"{:?}">(r.error())), b.debug);
        Vec<u8> back = std::move(r.error()).into_bytes();
        EXPECT_EQ(bytes_of(back), b.input);
        // A rejected vector comes back with its original capacity of 8: the block is made exact
        // only once the check has passed.
        EXPECT_EQ(back.capacity(), 8u);
    }
}

TEST(CString, IntoStringKeepsTheBlockOrGivesItBack) {
    CString s = CString::new_("h\xC3\xA9").unwrap();
    // The address is noted before the move, to show later that the String took over this very
    // block and did not copy it.
    const char* at = s.as_ptr();
    auto text = std::move(s).into_string();
    ASSERT_TRUE(text.is_ok());
    EXPECT_EQ(text.value().as_str(), zelk::Str("h\xC3\xA9"));
    EXPECT_EQ(reinterpret_cast<const char*>(text.value().as_ptr()), at);
    EXPECT_EQ(text.value().capacity(), 4u);  // the terminator's byte stays as room

    // 0xFF cannot occur anywhere in UTF-8, so validation stops after the "a" and reports one valid
    // byte.
    CString bad = CString::new_("a\xFF").unwrap();
    auto r = std::move(bad).into_string();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(format(format_args<"{}">(r.error())), "C string contained non-utf8 bytes");
    EXPECT_EQ(r.error().utf8_error().valid_up_to(), 1u);
    EXPECT_EQ(format(format_args<"{:?}">(r.error())),
              "IntoStringError { inner: \"a\\xff\", error: Utf8Error { valid_up_to: 1, "
              "error_len: Some(1) } }");
    // The failed conversion loses nothing: the error still owns the string and returns it with its
    // terminator.
    CString back = std::move(r.error()).into_cstring();
    EXPECT_EQ(bytes_of(back.as_bytes_with_nul()), (std::vector<u8>{'a', 0xFF, 0}));
}

TEST(CString, RawRoundTripAndBorrowing) {
    // into_raw gives up ownership, so the block stays allocated until from_raw takes it back;
    // without that second step it would leak.
    char* raw = CString::new_("ab").unwrap().into_raw();
    spy::start();
    {
        CString back = CString::from_raw(raw);
        EXPECT_EQ(bytes_of(back.as_bytes_with_nul()), (std::vector<u8>{'a', 'b', 0}));
    }
    auto calls = spy::stop();
    // Freed as the 3-byte block it was.
    ASSERT_EQ(calls.size(), 1u) << spy::describe(calls);
    // from_raw receives just a pointer, so the size handed to the allocator has to follow from the
    // text itself: two characters plus the terminator.
    EXPECT_EQ(calls[0], (spy::Call{spy::Call::Dealloc, 0, 3, 1}));

    CString s = CString::from(CStr::from_literal("xyz"));
    CStr view = s.as_c_str();
    // Equal addresses show that the view borrows the string's own bytes, so it must not outlive s.
    // The comparison after it goes by content.
    EXPECT_EQ(view.as_ptr(), s.as_ptr());
    EXPECT_EQ(view, CStr::from_literal("xyz"));
    EXPECT_EQ(format(format_args<"{:?}">(s)), "\"xyz\"");
    EXPECT_EQ(s.clone(), s);
}

TEST(CString, ToStringLossy) {
    // Valid text needs no change, so the result refers to the input bytes and owns nothing.
    auto good = zelk::alloc::ffi::c_str::to_string_lossy(CStr::from_literal("ok"));
    EXPECT_TRUE(good.is_borrowed());
    EXPECT_EQ(good.as_str(), zelk::Str("ok"));
    // 0xFF is replaced by one U+FFFD. E2 82 begins a three-byte sequence that 'z' cuts short, and
    // the two bytes together become one more. Each replacement is EF BF BD, and 'z' itself
    // survives.
    auto bad = zelk::alloc::ffi::c_str::to_string_lossy(CStr::from_literal("a\xFF\xE2\x82z"));
    EXPECT_TRUE(bad.is_owned());
    EXPECT_EQ(bad.as_str(), zelk::Str("a\xEF\xBF\xBD\xEF\xBF\xBDz"));
}

TEST(BoxedCStr, DefaultAndConversionsKeepTheBlock) {
    zelk::alloc::boxed::Box<CStr> empty;
    // The default box is not null: it holds the empty C string, whose one byte is the terminator.
    EXPECT_EQ(empty.as_c_str().to_bytes_with_nul().len, 1u);
    auto boxed = zelk::alloc::boxed::Box<CStr>::from(CStr::from_literal("abc"));
    const char* at = boxed.as_c_str().as_ptr();
    // Recording covers the conversion alone, which must hand the block over without any allocator
    // call.
    spy::start();
    CString s = std::move(boxed).into_c_string();
    auto calls = spy::stop();
    EXPECT_TRUE(calls.empty()) << spy::describe(calls);
    EXPECT_EQ(s.as_ptr(), at);
    EXPECT_EQ(bytes_of(s.as_bytes()), (std::vector<u8>{'a', 'b', 'c'}));
}

}  // namespace
