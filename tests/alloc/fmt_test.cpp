// Formatting into owned strings: the capacity estimate as the allocator sees
// it, the string as an output, and Display of owned text.
#include "alloc/src/fmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

#include "alloc/alloc_spy.hpp"
#include "alloc/src/boxed.hpp"
#include "alloc/src/vec/mod.hpp"

namespace {

namespace zf = zelk::core::fmt;
namespace af = zelk::alloc::fmt;
using zelk::String;
using zf::format_args;

// Copies by pointer and length for comparison with ordinary strings, so no terminator is needed.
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
    // The estimate is 2 x 20 = 40 and the result has 21 bytes, so the first block is enough and no
    // growth follows.
    String twenty = af::format<"{}01234567890123456789">(7);
    auto calls = spy::stop();
    EXPECT_EQ(str(twenty), "701234567890123456789");
    ASSERT_EQ(calls.size(), 1u) << spy::describe(calls);
    EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, 40, 0, 1}));
    EXPECT_EQ(twenty.capacity(), 40u);

    // Nothing up front: the string grows from empty, 0 -> 8 -> 16 for "7" and
    // then ten bytes. The text is staged and allocated once at that capacity.
    spy::start();
    // The digits hold 10 bytes, under the limit of 16, so the estimate is 0. The result of 11
    // bytes passes the first step of 8 and ends at 16.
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
    // The second piece needs 300 bytes and doubling 200 gives 400, so the larger wins. The only
    // request recorded is already for 400 bytes, which means the first piece alone had not yet
    // reached the heap.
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
    // No text means no memory: the string stays in its unallocated state.
    String empty = af::format<"">();
    calls = spy::stop();
    EXPECT_EQ(str(empty), "");
    EXPECT_TRUE(calls.empty()) << spy::describe(calls);
}

TEST(StringOutput, WritesAndDisplay) {
    String s;
    // Centring "ab" in width 5 leaves three fill characters; the odd one goes to the right, giving
    // one arrow before and two after.
    ASSERT_TRUE(zf::write(s, format_args<"{:→^5}|{}">("ab", -3)).is_ok());
    // The writer carries a data pointer and a table of functions, and each call passes that
    // pointer back. It refers to s, so s has to stay alive and in place while the writer is used.
    zf::DynWrite w = zf::dyn_write(s);
    ASSERT_TRUE(w.vtable->write_char(w.data, U'\U0001F600').is_ok());
    ASSERT_TRUE(w.vtable->write_char(w.data, U'\u00E9').is_ok());
    ASSERT_TRUE(w.vtable->write_fmt(w.data, format_args<"{:x}">(255)).is_ok());
    // Every write appends, so the pieces stand in call order. The characters passed as code points
    // arrive as UTF-8, four bytes for the emoji and two for the accented letter.
    EXPECT_EQ(str(s), "\u2192ab\u2192\u2192|-3\U0001F600\u00E9ff");
    // Width and precision apply to owned strings as they do to plain text: "abc" gets five spaces
    // in front, and "xyz" is cut to two characters.
    String padded = af::format<"[{:>8}][{:.2}]">(af::format<"{}">("abc"), String::from("xyz"));
    EXPECT_EQ(str(padded), "[     abc][xy]");
}

}  // namespace

namespace {

// Debug of the containers, compact and pretty, as the language prints them.
TEST(DebugForms, Containers) {
    zelk::Vec<int> v{1, 2, 3};
    zelk::Vec<zelk::Vec<int>> nested;
    nested.push(zelk::Vec<int>{1});
    nested.push(zelk::Vec<int>{});
    // Holds a quote and a tab so that the Debug form has something to escape.
    String s = af::format<"a\"b\t">();
    auto boxed = zelk::alloc::boxed::Box<int>::new_(5);
    zelk::core::option::Option<String> some(af::format<"x">());
    zelk::core::result::Result<int, zelk::Str> ok = zelk::Ok(1);
    zelk::core::result::Result<int, zelk::Str> err = zelk::Err(zelk::Str("bad"));
    // A success without a value; it is printed as the unit value, Ok(()).
    zelk::core::result::Result<void, int> unit_ok = zelk::Ok();
    std::pair<int, zelk::Str> pair{1, "p"};
    std::tuple<int> one{7};
    std::tuple<int, bool, zelk::Str> three{1, true, "t"};
    const int raw[] = {4, 5};
    zelk::Slice<const int> slice{raw, 2};
    // The strings are built while the array is initialised and compared afterwards. A box prints
    // as its content, a pair prints as a tuple, and a one-element tuple keeps its comma, "(7,)".
    // Format options reach the elements instead of the list: {:02?} turns [1, 2, 3] into [01, 02,
    // 03]. The pretty form ends each entry with a comma.
    const struct {
        std::string got, want;
    } cases[] = {
        {str(af::format<"{:?}">(v)), "[1, 2, 3]"},
        {str(af::format<"{:?}">(zelk::Vec<int>{})), "[]"},
        {str(af::format<"{:?}">(nested)), "[[1], []]"},
        {str(af::format<"{:#?}">(v)), "[\n    1,\n    2,\n    3,\n]"},
        {str(af::format<"{:?}">(s)), "\"a\\\"b\\t\""},
        {str(af::format<"{:?}">(boxed)), "5"},
        {str(af::format<"{:>3}">(boxed)), "  5"},
        {str(af::format<"{:?}">(some)), "Some(\"x\")"},
        {str(af::format<"{:#?}">(some)), "Some(\n    \"x\",\n)"},
        {str(af::format<"{:?} {:?}">(ok, err)), "Ok(1) Err(\"bad\")"},
        {str(af::format<"{:?}">(unit_ok)), "Ok(())"},
        {str(af::format<"{:?}">(pair)), "(1, \"p\")"},
        {str(af::format<"{:?}">(one)), "(7,)"},
        {str(af::format<"{:?}">(three)), "(1, true, \"t\")"},
        {str(af::format<"{:#?}">(pair)), "(\n    1,\n    \"p\",\n)"},
        {str(af::format<"{:?}">(slice)), "[4, 5]"},
        {str(af::format<"{:x?}">(v)), "[1, 2, 3]"},
        {str(af::format<"{:02?}">(v)), "[01, 02, 03]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
