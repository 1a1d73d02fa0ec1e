// Formatting into owned strings: the capacity estimate as the allocator sees
// it, the string as an output, and Display of owned text.
#include "alloc/src/fmt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "alloc/alloc_spy.hpp"

namespace {

namespace zf = zelk::core::fmt;
namespace af = zelk::alloc::fmt;
using zelk::String;
using zf::format_args;

std::string str(const String& s) { return std::string(s.as_str().ptr, s.as_str().len); }

TEST(FormatInner, CapacityEstimate) {
    const struct {
        size_t got, want;
    } cases[] = {
        {af::estimated_capacity(format_args<"{}0123456789">(1)), 0},
        {af::estimated_capacity(format_args<"{}01234567890123456789">(1)), 40},
        {af::estimated_capacity(format_args<"{}012345678901234">(1)), 0},
        {af::estimated_capacity(format_args<"{}0123456789012345">(1)), 32},
        {af::estimated_capacity(format_args<"ab{}">(1)), 4},
        {af::estimated_capacity(format_args<"ab{:>#08.3x}cd{:1$}">(1, 2)), 8},
        {af::estimated_capacity(format_args<"plain text">()), 10},
        {af::estimated_capacity(format_args<"{}{}">(1, 2)), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatInner, AllocatesTheEstimateOnce) {
    spy::start();
    String twenty = af::format<"{}01234567890123456789">(7);
    auto calls = spy::stop();
    EXPECT_EQ(str(twenty), "701234567890123456789");
    ASSERT_EQ(calls.size(), 1u) << spy::describe(calls);
    EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, 40, 0, 1}));
    EXPECT_EQ(twenty.capacity(), 40u);

    // Nothing up front: the string grows from empty, 0 -> 8 -> 16 for "7" and
    // then ten bytes. The text is staged and allocated once at that capacity.
    spy::start();
    String ten = af::format<"{}0123456789">(7);
    calls = spy::stop();
    EXPECT_EQ(str(ten), "70123456789");
    EXPECT_EQ(ten.capacity(), 16u);
    ASSERT_EQ(calls.size(), 1u) << spy::describe(calls);
    EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, 16, 0, 1}));

    // Past the stage the text moves to the heap and goes on growing there:
    // 200 bytes, then 100 more double the capacity.
    std::string big(300, 'x');
    spy::start();
    String spilled = af::format<"{}{}">(zelk::Str(big.data(), 200), zelk::Str(big.data(), 100));
    calls = spy::stop();
    EXPECT_EQ(str(spilled), big);
    EXPECT_EQ(spilled.capacity(), 400u);
    ASSERT_EQ(calls.size(), 1u) << spy::describe(calls);
    EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, 400, 0, 1}));

    // A result of one short piece takes the minimum capacity.
    spy::start();
    String one = af::format<"{}">(5);
    calls = spy::stop();
    EXPECT_EQ(str(one), "5");
    EXPECT_EQ(one.capacity(), 8u);

    spy::start();
    String empty = af::format<"">();
    calls = spy::stop();
    EXPECT_EQ(str(empty), "");
    EXPECT_TRUE(calls.empty()) << spy::describe(calls);
}

TEST(StringOutput, WritesAndDisplay) {
    String s;
    ASSERT_TRUE(zf::write(s, format_args<"{:→^5}|{}">("ab", -3)).is_ok());
    zf::DynWrite w = zf::dyn_write(s);
    ASSERT_TRUE(w.vtable->write_char(w.data, U'\U0001F600').is_ok());
    ASSERT_TRUE(w.vtable->write_char(w.data, U'\u00E9').is_ok());
    ASSERT_TRUE(w.vtable->write_fmt(w.data, format_args<"{:x}">(255)).is_ok());
    EXPECT_EQ(str(s), "\u2192ab\u2192\u2192|-3\U0001F600\u00E9ff");
    String padded = af::format<"[{:>8}][{:.2}]">(af::format<"{}">("abc"), String::from("xyz"));
    EXPECT_EQ(str(padded), "[     abc][xy]");
}

}  // namespace
