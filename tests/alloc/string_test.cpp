// String: reservation arithmetic, UTF-8 encoding against the compiler's own
// literals, editing at character boundaries, draining, boxed strings and
// copy-on-write text.
#include "alloc/src/string.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc/src/borrow.hpp"
#include "alloc/src/fmt.hpp"
#include "alloc_spy.hpp"

namespace {

using spy::Call;
using zelk::Str;
using zelk::String;
using zelk::alloc::borrow::Cow;
using zelk::alloc::collections::TryReserveError;
namespace af = zelk::alloc::fmt;

// Builds the copy from pointer and length rather than from a terminator, so text holding a NUL
// byte compares in full.
std::string S(Str s) { return std::string(s.ptr, s.len); }
std::string S(const String& s) { return S(s.as_str()); }
// The result borrows the storage of s, so the std::string has to outlive the Str.
Str T(const std::string& s) { return Str(s.data(), s.size()); }
// The length is found from the terminating NUL, so this form cannot carry a literal that contains
// a NUL character. The encoding test builds that one case by hand.
Str T(const char8_t* s) { return Str::from_cstr(reinterpret_cast<const char*>(s)); }

// Both ways of reserving on a string that owns no buffer yet. The amortised form rounds a small
// request up to 8 bytes, so 3 gives 8 while 9 stays 9. The exact form takes the number as it is,
// so 3 gives 3 and 1 gives 1. A request for 0 leaves the capacity at 0.
TEST(Reserve, CapacitiesFromEmpty) {
    const struct {
        size_t additional;
        bool exact;
        size_t cap;
    } cases[] = {{10, true, 10}, {10, false, 10}, {3, false, 8}, {3, true, 3},
                 {0, false, 0},  {8, false, 8},   {9, false, 9}, {1, true, 1}};
    for (const auto& c : cases) {
        String s;
        auto r = c.exact ? s.try_reserve_exact(c.additional) : s.try_reserve(c.additional);
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(s.capacity(), c.cap) << c.additional << (c.exact ? " exact" : "");
    }
    // Amortised from a full string: max(2 x capacity, required).
    String s = String::from("0123456789");
    // The string holds 10 bytes in a capacity of 10, so one more byte needs 11 and doubling wins:
    // max(20, 11) = 20.
    ASSERT_TRUE(s.try_reserve(1).is_ok());
    EXPECT_EQ(s.capacity(), 20u);
    // Reserving does not change the length, which is still 10. 35 more bytes need 45, and that
    // beats the doubled 40.
    ASSERT_TRUE(s.try_reserve(35).is_ok());
    EXPECT_EQ(s.capacity(), 45u);
    // 35 bytes are spare, one too few for 36, so the exact form grows to 10 + 36 = 46 instead of
    // doubling to 90.
    ASSERT_TRUE(s.try_reserve_exact(36).is_ok());
    EXPECT_EQ(s.capacity(), 46u);
}

// A request whose total cannot be represented or exceeds the limit of 2^63 - 1 bytes is refused by
// the arithmetic, before the allocator is asked, and the old buffer stays in use.
TEST(Reserve, OverflowLeavesTheStringUnchanged) {
    // With 4 bytes already held, SIZE_MAX wraps the sum to 3 and SIZE_MAX - 3 wraps it to 0, so a
    // plain addition would look as if it fitted. The last value gives exactly 2^63, one byte
    // beyond the limit, without wrapping.
    for (size_t extra : {size_t{1} << 63, SIZE_MAX, SIZE_MAX - 3, (size_t{1} << 63) - 4}) {
        String s = String::from("abcd");
        const zelk::u8* before = s.as_ptr();
        spy::start();
        auto r = s.try_reserve(extra);
        auto e = s.try_reserve_exact(extra);
        auto cs = spy::stop();
        ASSERT_TRUE(r.is_err());
        ASSERT_TRUE(e.is_err());
        EXPECT_EQ(r.error(), TryReserveError::capacity_overflow()) << extra;
        EXPECT_EQ(e.error(), TryReserveError::capacity_overflow()) << extra;
        // An empty call list shows that neither form reached the allocator. The pointer and
        // capacity checks below show that the buffer was not replaced either.
        EXPECT_TRUE(cs.empty());
        EXPECT_EQ(S(s), "abcd");
        EXPECT_EQ(s.capacity(), 4u);
        EXPECT_EQ(s.as_ptr(), before);
    }
    // Just inside the limit the request reaches the allocator.
    String s;
    spy::start();
    // Zero makes the very next allocation fail. This is what lets the test ask for 2^63 - 1 bytes
    // and get an allocator error back instead of depending on the machine.
    spy::fail_in = 0;
    auto r = s.try_reserve_exact((size_t{1} << 63) - 1);
    spy::stop();
    ASSERT_TRUE(r.is_err());
    // The error carries the layout that was refused, size 2^63 - 1 with alignment 1, which
    // distinguishes it from capacity overflow.
    EXPECT_EQ(r.error(),
              TryReserveError::alloc_error(
                  zelk::core::alloc::Layout::from_size_align_unchecked((size_t{1} << 63) - 1, 1)));
}

// The rows sit on both sides of the places where the encoded length changes: 7F/80 goes from one
// byte to two, 7FF/800 from two to three, FFFF/10000 from three to four. D7FF and E000 are the
// neighbours of the surrogate range, and 10FFFF is the last scalar value.
TEST(Push, EncodesLikeTheCompiler) {
    const struct {
        char32_t c;
        const char8_t* utf8;
    } cases[] = {
        {U'\0', u8""},
        {U'A', u8"A"},
        {U'\x7F', u8"\x7F"},
        {U'\u0080', u8"\u0080"},
        {U'\u00E9', u8"\u00E9"},
        {U'\u07FF', u8"\u07FF"},
        {U'\u0800', u8"\u0800"},
        {U'\u20AC', u8"\u20AC"},
        {U'\uD7FF', u8"\uD7FF"},
        {U'\uE000', u8"\uE000"},
        {U'\uFFFF', u8"\uFFFF"},
        {U'\U00010000', u8"\U00010000"},
        {U'\U0001F600', u8"\U0001F600"},
        {U'\U0010FFFF', u8"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        String s;
        s.push(c.c);
        // The NUL row cannot be read back through a terminated literal, so its expected text, one
        // zero byte, is made here.
        std::string want = c.c == 0 ? std::string(1, '\0') : S(T(c.utf8));
        EXPECT_EQ(S(s), want) << std::hex << static_cast<uint32_t>(c.c);
        EXPECT_EQ(s.len(), zelk::alloc::string::len_utf8(c.c));
        // The first character reserves max(its length, 8).
        EXPECT_EQ(s.capacity(), 8u);
        // Popping decodes what was just encoded, so the round trip checks both directions for the
        // same character. The string must end up empty, with no continuation byte left behind.
        auto back = s.pop();
        ASSERT_TRUE(back.is_some());
        EXPECT_EQ(*back, c.c);
        EXPECT_TRUE(s.is_empty());
    }
}

// A character reserves its own encoded length, not the four bytes of the longest one. Reserving
// four here would ask for 11 bytes and grow the buffer.
TEST(Push, WriteCharReservesOnlyWhatItNeeds) {
    String s = String::with_capacity(10);
    s.push_str("abcdefg");  // 7 of 10
    spy::start();
    s.write_char(U'\u20AC');  // 3 bytes fit exactly
    auto cs = spy::stop();
    EXPECT_TRUE(cs.empty());
    EXPECT_EQ(s.capacity(), 10u);
    // The buffer is now full at 10 of 10, so three more bytes go through the amortised rule:
    // max(20, 13) = 20.
    s.write_str("xyz");
    EXPECT_EQ(s.capacity(), 20u);
    EXPECT_EQ(S(s), S(T(u8"abcdefg\u20ACxyz")));
}

TEST(Pop, WalksBackByCharacters) {
    // The characters take 1, 2, 3, 4 and 1 bytes, so going backwards has to skip a different
    // number of continuation bytes nearly each time.
    String s = String::from(T(u8"a\u00E9\u20AC\U0001F600z"));
    const char32_t want[] = {U'z', U'\U0001F600', U'\u20AC', U'\u00E9', U'a'};
    for (char32_t c : want) {
        auto got = s.pop();
        ASSERT_TRUE(got.is_some());
        EXPECT_EQ(*got, c);
    }
    // An empty string gives none and does not panic.
    EXPECT_TRUE(s.pop().is_none());
}

TEST(Clone, ExactAndReusing) {
    String src = String::from("0123456789");
    String big = String::with_capacity(100);
    big.push_str("old contents");
    const zelk::u8* buf = big.as_ptr();
    // Recording starts after both strings are built, so an empty list means the 10 copied bytes
    // went into the existing 100-byte buffer.
    spy::start();
    big.clone_from(src);
    EXPECT_TRUE(spy::stop().empty());
    EXPECT_EQ(big.as_ptr(), buf);
    EXPECT_EQ(big.capacity(), 100u);
    EXPECT_EQ(S(big), "0123456789");

    String with_room = String::with_capacity(64);
    with_room.push_str("0123456789abcdef");
    spy::start();
    // A copy is sized by the length of the source and not by its spare room: 16 bytes are
    // allocated although the source holds 64.
    String copy = with_room;
    auto cs = spy::stop();
    // The fields of a recorded call, as the expectations here use them, are the kind, the new
    // size, the old size and the alignment.
    EXPECT_EQ(cs, (std::vector<Call>{{Call::Alloc, 16, 0, 1}}));
    EXPECT_EQ(copy.capacity(), 16u);
    EXPECT_EQ(copy, with_room);

    String small = String::from("ab");
    small.clone_from(src);
    EXPECT_EQ(S(small), "0123456789");
    EXPECT_EQ(small.capacity(), 10u);  // max(2 x 2, 10)
}

// The conversion must leave a block of exactly the text's length, because the box frees by length.
// So 16 bytes holding 5 are reallocated to 5, a full buffer is handed over as it is, and an empty
// text gives its 16 bytes back instead of shrinking to a zero-size block.
TEST(Boxed, ShrinksToTheLength) {
    const struct {
        const char* text;
        size_t cap;
        std::vector<Call> calls;
    } cases[] = {
        {"hello",
         16,
         {{Call::Alloc, 16, 0, 1}, {Call::Realloc, 5, 16, 1}, {Call::Dealloc, 0, 5, 1}}},
        {"hello", 5, {{Call::Alloc, 5, 0, 1}, {Call::Dealloc, 0, 5, 1}}},
        {"", 16, {{Call::Alloc, 16, 0, 1}, {Call::Dealloc, 0, 16, 1}}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        // Recording surrounds the inner scope, so the final free made when the last owner goes out
        // of scope is part of the expected list.
        spy::start();
        {
            String s = String::with_capacity(c.cap);
            s.push_str(Str::from_cstr(c.text));
            auto b = std::move(s).into_boxed_str();
            EXPECT_EQ(S(b.as_str()), c.text);
            // Going back to a String takes over the block of the box. The expected lists hold no
            // allocation for this step, and capacity equals length.
            String back(std::move(b));
            EXPECT_EQ(back.capacity(), back.len());
            EXPECT_EQ(S(back), c.text);
        }
        auto cs = spy::stop();
        EXPECT_EQ(cs, c.calls) << c.text << "/" << c.cap << ": " << spy::describe(cs);
    }
}

TEST(Edit, AtCharacterBoundaries) {
    String s = String::from(T(u8"h\u00E9llo"));  // h é l l o: é is bytes 1..3
    // Offset 3 is the boundary just after é. The three bytes of € push the rest up, and the text
    // becomes 9 bytes long.
    s.insert(3, U'\u20AC');
    EXPECT_EQ(S(s), S(T(u8"h\u00E9\u20ACllo")));
    // Removing takes the start offset of a character and returns the whole character, so both
    // bytes of é leave at once.
    EXPECT_EQ(s.remove(1), U'\u00E9');
    EXPECT_EQ(S(s), S(T(u8"h\u20ACllo")));
    s.insert_str(0, "<<");
    // The length itself is a valid insertion point, which makes this an append.
    s.insert_str(s.len(), ">>");
    EXPECT_EQ(S(s), S(T(u8"<<h\u20ACllo>>")));
    // The text is 11 bytes: << is 2, h is 1 and € is 3, so offset 6 falls right after €. The tail
    // gets its own buffer of exactly the 5 remaining bytes.
    String tail = s.split_off(6);
    EXPECT_EQ(S(s), S(T(u8"<<h\u20AC")));
    EXPECT_EQ(S(tail), "llo>>");
    EXPECT_EQ(tail.capacity(), 5u);
    s.truncate(3);
    EXPECT_EQ(S(s), "<<h");
    s.truncate(10);  // beyond the length: nothing
    EXPECT_EQ(S(s), "<<h");
    // Offset 1 is the continuation byte of é. Offset 2 is the end of the text, which counts as a
    // boundary, while offset 3 lies past the end and is answered with false, not a panic.
    EXPECT_FALSE(String::from(T(u8"\u00E9")).is_char_boundary(1));
    EXPECT_TRUE(String::from(T(u8"\u00E9")).is_char_boundary(2));
    EXPECT_FALSE(String::from(T(u8"\u00E9")).is_char_boundary(3));
}

// Inserting a piece of the string into itself, before, after and across the
// insertion point, with and without the buffer moving.
TEST(Edit, InsertOwnText) {
    const std::string base = "0123456789";
    for (bool grow : {false, true}) {
        for (size_t from = 0; from < base.size(); ++from) {
            for (size_t n = 1; from + n <= base.size(); ++n) {
                for (size_t idx = 0; idx <= base.size(); ++idx) {
                    // A capacity of 10 is full after the base is pushed, so the insertion has to
                    // grow. With 64 the text stays in place and only its tail shifts.
                    String s = String::with_capacity(grow ? 10 : 64);
                    s.push_str(T(base));
                    // Take from = 2, n = 4, idx = 4. The piece 2345 is split by the insertion
                    // point: 23 stays at 2..4 while 45 moves up to 8..10. The result must still be
                    // 0123, 2345, 456789.
                    s.insert_str(idx, Str(reinterpret_cast<const char*>(s.as_ptr()) + from, n));
                    std::string want = base;
                    want.insert(idx, base.substr(from, n));
                    ASSERT_EQ(S(s), want) << from << "+" << n << " at " << idx << " grow " << grow;
                }
            }
        }
    }
}

TEST(IntoChars, TakesFromBothEndsAndShowsTheRest) {
    // The two ends consume one shared range, so whatever is left in the middle is what both
    // directions, and the debug text, can still see.
    auto it = String::from(T(u8"a\u00E9\"z")).into_chars();
    EXPECT_EQ(*it.next(), U'a');
    EXPECT_EQ(*it.next_back(), U'z');
    // Debug output quotes the remaining text and escapes the double quote inside it, but leaves é
    // as a character.
    EXPECT_EQ(S(af::format<"{:?}">(it)), S(T(u8"IntoChars(\"\u00E9\\\"\")")));
    EXPECT_EQ(*it.next(), U'\u00E9');
    EXPECT_EQ(*it.next(), U'"');
    // Once the ends have met, both directions keep to none.
    EXPECT_TRUE(it.next().is_none());
    EXPECT_TRUE(it.next_back().is_none());
    EXPECT_EQ(S(af::format<"{:?}">(it)), "IntoChars(\"\")");
}

TEST(Reserve, ErrorTexts) {
    EXPECT_EQ(S(af::format<"{}">(TryReserveError::capacity_overflow())),
              "memory allocation failed because the computed capacity exceeded the collection's "
              "maximum");
    // The text for an allocator error is the same general sentence; the size and alignment carried
    // by the error do not appear in it.
    EXPECT_EQ(S(af::format<"{}">(TryReserveError::alloc_error(
                  zelk::core::alloc::Layout::from_size_align_unchecked(64, 8)))),
              "memory allocation failed because the memory allocator returned an error");
}

TEST(Drain, TakesAndRemoves) {
    String s = String::from(T(u8"ab\u00E9\u20ACcd"));  // a b é(2..4) €(4..7) c d
    {
        // The range is in bytes and must begin and end on boundaries. 1..7 covers b, é and €,
        // which is 1 + 2 + 3 = 6 bytes.
        auto d = s.drain(1, 7);
        EXPECT_EQ(S(d.as_str()), S(T(u8"b\u00E9\u20AC")));
        auto h = d.size_hint();
        EXPECT_EQ(h.lower, 2u);  // ceil(6 / 4)
        ASSERT_TRUE(h.upper.is_some());
        EXPECT_EQ(*h.upper, 6u);
        EXPECT_EQ(*d.next(), U'b');
        EXPECT_EQ(*d.next_back(), U'\u20AC');
        EXPECT_EQ(S(d.as_str()), S(T(u8"\u00E9")));
        // Two bytes are left. They are at least one character, ceil(2 / 4), and at most two, one
        // per byte.
        EXPECT_EQ(d.size_hint().lower, 1u);
        EXPECT_EQ(*d.size_hint().upper, 2u);
        // é stays untaken; the whole range still goes.
    }
    // The removal is completed when the drain ends, so the string is read after the scope closes.
    EXPECT_EQ(S(s), "acd");
    {
        // The whole string is drained this time, and the loop runs the iterator dry before asking
        // from the back.
        auto d = s.drain(0, 3);
        while (d.next().is_some()) {
        }
        EXPECT_TRUE(d.next_back().is_none());
        EXPECT_EQ(d.size_hint().lower, 0u);
    }
    EXPECT_TRUE(s.is_empty());
    String t = String::from("xyz");
    { auto d = t.drain(1, 1); }
    EXPECT_EQ(S(t), "xyz");
    { auto d = t.drain(2, 3); }
    EXPECT_EQ(S(t), "xy");
}

TEST(Cow, AppendRules) {
    {
        auto c = Cow<Str>::borrowed("ab");
        // Appending to borrowed text has to copy it. The new string is sized for both parts
        // together, 2 + 1 = 3 bytes.
        c += Str("c");
        EXPECT_TRUE(c.is_owned());
        EXPECT_EQ(S(c.as_str()), "abc");
        String owned = std::move(c).into_owned();
        EXPECT_EQ(owned.capacity(), 3u);
    }
    {
        // A named array gives the text a known address, so the pointer comparison can tell
        // borrowing from copying.
        static const char right[] = "right";
        auto c = Cow<Str>::borrowed("");
        // With an empty left side the result simply borrows the right side. Appending an empty
        // text afterwards changes nothing, so it stays borrowed.
        c += Str(right);
        EXPECT_TRUE(c.is_borrowed());
        EXPECT_EQ(c.as_str().ptr, right);
        c += Str("");
        EXPECT_TRUE(c.is_borrowed());
        EXPECT_EQ(c.as_str().ptr, right);
    }
    {
        // An empty owned left side is replaced by the borrowed right side.
        auto c = Cow<Str>::owned(String::with_capacity(50));
        // The 50 bytes of capacity do not matter here; the rule looks at the length, which is 0.
        c += Str("x");
        EXPECT_TRUE(c.is_borrowed());
        EXPECT_EQ(S(c.as_str()), "x");
    }
    {
        String base = String::with_capacity(32);
        base.push_str("left");
        auto c = Cow<Str>::owned(std::move(base));
        spy::start();
        // 4 + 5 = 9 bytes fit in the 32 already reserved, so an owned left side needs no allocator
        // call.
        c += Str("+more");
        EXPECT_TRUE(spy::stop().empty());  // appended in place
        EXPECT_EQ(S(c.as_str()), "left+more");
    }
    {
        auto c = Cow<Str>::borrowed("ab");
        // When both sides have text, the right side being owned gives no shortcut: the result is
        // built with room for 2 + 2 = 4 bytes.
        c += Cow<Str>::owned(String::from("cd"));
        EXPECT_EQ(S(c.as_str()), "abcd");
        EXPECT_EQ(std::move(c).into_owned().capacity(), 4u);
        auto e = Cow<Str>::borrowed("");
        // An empty left side takes the right side as it is, and here that means becoming owned.
        e += Cow<Str>::owned(String::from("moved"));
        EXPECT_TRUE(e.is_owned());
        EXPECT_EQ(S(e.as_str()), "moved");
        auto f = Cow<Str>::borrowed("keep");
        f += Cow<Str>::borrowed("");
        EXPECT_TRUE(f.is_borrowed());
    }
}

TEST(Cow, IntoString) {
    String src = String::from("owned text");
    const zelk::u8* p = src.as_ptr();
    // The same address before and after shows that owned text hands over its buffer, whereas the
    // borrowed text below has to be copied, into exactly 8 bytes.
    String moved = zelk::alloc::string::from(Cow<Str>::owned(std::move(src)));
    EXPECT_EQ(moved.as_ptr(), p);
    String copied = zelk::alloc::string::from(Cow<Str>::borrowed("borrowed"));
    EXPECT_EQ(S(copied), "borrowed");
    EXPECT_EQ(copied.capacity(), 8u);
}

// Compiled code sees a string as three words: capacity, pointer, length; and
// a reservation error as (align, size) with align 0 for capacity overflow.
TEST(Layout, WordsInOrder) {
    static_assert(sizeof(String) == 3 * sizeof(size_t));
    static_assert(sizeof(zelk::Vec<int>) == 3 * sizeof(size_t));
    static_assert(sizeof(TryReserveError) == 2 * sizeof(size_t));
    String s = String::with_capacity(40);
    s.push_str("abc");
    size_t w[3];
    // Copying the raw bytes out reads the words in storage order, which the accessors could not
    // show.
    std::memcpy(w, &s, sizeof w);
    EXPECT_EQ(w[0], 40u);
    EXPECT_EQ(w[1], reinterpret_cast<uintptr_t>(s.as_ptr()));
    EXPECT_EQ(w[2], 3u);
    auto e =
        TryReserveError::alloc_error(zelk::core::alloc::Layout::from_size_align_unchecked(24, 8));
    // Two words are overwritten, alignment first and size second.
    std::memcpy(w, &e, 2 * sizeof(size_t));
    EXPECT_EQ(w[0], 8u);
    EXPECT_EQ(w[1], 24u);
    auto o = TryReserveError::capacity_overflow();
    std::memcpy(w, &o, 2 * sizeof(size_t));
    // The first word alone is compared. A real layout has a power of two as its alignment, so 0 is
    // free to mark overflow.
    EXPECT_EQ(w[0], 0u);
}

TEST(Fallible, WithCapacity) {
    auto ok = String::try_with_capacity(12);
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.value().capacity(), 12u);
    auto over = String::try_with_capacity(size_t{1} << 63);
    ASSERT_TRUE(over.is_err());
    EXPECT_TRUE(over.error().is_capacity_overflow());
    spy::start();
    spy::fail_in = 0;
    // The layout in the error is in bytes, so 6 elements of 2 bytes must come back as size 12 with
    // alignment 2.
    auto failed = zelk::Vec<uint16_t>::try_with_capacity(6);
    spy::stop();
    ASSERT_TRUE(failed.is_err());
    EXPECT_EQ(failed.error().layout(), zelk::core::alloc::Layout::from_size_align_unchecked(12, 2));
}

using StringDeathTest = ::testing::Test;

// The statement in a death check runs in a child process, so s is still the original 6-byte text
// in each check that follows. é covers bytes 1 and 2, which makes offset 2 the one inside a
// character.
TEST_F(StringDeathTest, BoundaryChecks) {
    String s = String::from(T(u8"h\u00E9llo"));
    // The panic must name this file, the place of the call, and not the library source that found
    // the problem.
    const char* at = "string_test.cpp:[0-9]+:[0-9]+:\n";
    EXPECT_DEATH(s.truncate(2),
                 std::string(at) + "assertion failed: self.is_char_boundary\\(new_len\\)\n");
    EXPECT_DEATH(s.insert(2, U'x'),
                 std::string(at) + "assertion failed: self.is_char_boundary\\(idx\\)\n");
    EXPECT_DEATH(s.insert_str(9, "x"), "assertion failed: self.is_char_boundary\\(idx\\)\n");
    // Offset 6 is the length and so a valid boundary, but there is no character there to remove.
    // That is why the message differs from the one for offset 2.
    EXPECT_DEATH(s.remove(6), std::string(at) + "cannot remove a char from the end of a string\n");
    EXPECT_DEATH(s.remove(2), "assertion failed: self.is_char_boundary\\(idx\\)\n");
    EXPECT_DEATH(s.split_off(2), "assertion failed: self.is_char_boundary\\(at\\)\n");
    EXPECT_DEATH(s.drain(2, 3), "assertion failed: self.is_char_boundary\\(start\\)\n");
    EXPECT_DEATH(s.drain(0, 2), "assertion failed: self.is_char_boundary\\(end\\)\n");
    // Range checks come before boundary checks: 7 is past the end and is reported as out of range,
    // not as a bad boundary.
    EXPECT_DEATH(s.drain(0, 7),
                 std::string(at) + "range end index 7 out of range for slice of length 6\n");
    EXPECT_DEATH(s.drain(8, 9), "range start index 8 out of range for slice of length 6\n");
    EXPECT_DEATH(s.drain(4, 3), "slice index starts at 4 but ends at 3\n");
    // D800 is the first surrogate and 110000 is one past the last scalar value. Neither can be
    // encoded.
    EXPECT_DEATH(s.push(static_cast<char32_t>(0xD800)),
                 std::string(at) + "character is not a Unicode scalar value\n");
    EXPECT_DEATH(s.push(static_cast<char32_t>(0x110000)),
                 "character is not a Unicode scalar value\n");
}

}  // namespace
