// Structured Debug output, compact and pretty, and its error propagation.
#include "core/src/fmt/builders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/fmt/support.hpp"
#include "core/src/ffi/mod.hpp"
#include "core/src/num/nonzero.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/slice/index.hpp"

namespace {

namespace zf = zelk::core::fmt;
using fmt_test::fmt;
using fmt_test::StringOut;
using zelk::Str;
using zf::format_args;

// Drives the struct, tuple, list, set and map builders through small local types and compares the
// text they give in compact and pretty form. Formatting a value reaches its `fmt_debug`, which
// opens a builder on the formatter, adds the entries and ends with one of the two finishing calls.
// That last call returns the result for the whole value, so the steps before it need no checks of
// their own. Other tests cover values of several lines, the one-call shortcuts, output that fails
// part way, and the forms of a few small library types.
struct Point {
    int x, y;
};
zf::Result fmt_debug(const Point& p, zf::Formatter& f) {
    return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
}

// Has no fields, so the two endings differ most: a plain finish prints the bare name without
// braces, the other prints the braces with two dots.
struct Empty {
    bool non_exhaustive;
};
zf::Result fmt_debug(const Empty& e, zf::Formatter& f) {
    // The builder is kept in a variable because the ending is chosen at run time.
    auto b = f.debug_struct("Empty");
    return e.non_exhaustive ? b.finish_non_exhaustive() : b.finish();
}

// An empty `name` gives a plain tuple. With a single field it prints a trailing comma, (5,), while
// a named one prints Some(5).
struct Tuple {
    Str name;
    std::vector<int> fields;
    bool non_exhaustive = false;
};
zf::Result fmt_debug(const Tuple& t, zf::Formatter& f) {
    auto b = f.debug_tuple(t.name);
    // The return value can be dropped here, because a failed write is remembered in the builder
    // and comes out of the finishing call.
    for (int v : t.fields) b.field(v);
    return t.non_exhaustive ? b.finish_non_exhaustive() : b.finish();
}

struct List {
    std::vector<int> v;
    bool non_exhaustive = false;
};
zf::Result fmt_debug(const List& l, zf::Formatter& f) {
    auto b = f.debug_list();
    b.entries(l.v);
    return l.non_exhaustive ? b.finish_non_exhaustive() : b.finish();
}
// A list of lists, so that one builder runs inside another and the indentation has to add up:
// inner elements stand eight spaces in.
struct Lists {
    std::vector<List> v;
};
zf::Result fmt_debug(const Lists& l, zf::Formatter& f) {
    return f.debug_list().entries(l.v).finish();
}

struct Set {
    std::vector<int> v;
    bool non_exhaustive = false;
};
zf::Result fmt_debug(const Set& s, zf::Formatter& f) {
    auto b = f.debug_set();
    b.entries(s.v);
    return s.non_exhaustive ? b.finish_non_exhaustive() : b.finish();
}

// Pairs in a vector keep their order, so the expected text is fixed.
struct Map {
    std::vector<std::pair<int, int>> v;
    bool non_exhaustive = false;
};
zf::Result fmt_debug(const Map& m, zf::Formatter& f) {
    auto b = f.debug_map();
    // Each pair supplies a key and its value, so {1, 2} prints as 1: 2.
    b.entries(m.v);
    return m.non_exhaustive ? b.finish_non_exhaustive() : b.finish();
}

// Writes several lines, one of them through a nested format.
struct Lines {};
zf::Result fmt_debug(const Lines&, zf::Formatter& f) {
    // Newlines reach the output in two ways, inside a plain string and through a nested format,
    // and both have to be indented in pretty form. A failure here returns before the second write.
    if (f.write_str("a\nb").is_err()) return zf::ERR;
    return f.write_fmt(format_args<"\n{}\nc">(7));
}

TEST(Builders, CompactAndPretty) {
    // All texts are formatted while the table is built. In pretty form each entry gets its own
    // line and a trailing comma, the closing dots get no comma, and an empty collection stays on
    // one line. With {:04?} the sign counts towards the width, so -2 becomes -002.
    const struct {
        std::string got, want;
    } cases[] = {
        {fmt(format_args<"{:?}">(Point{1, 2})), "Point { x: 1, y: 2 }"},
        {fmt(format_args<"{:#?}">(Point{1, 2})), "Point {\n    x: 1,\n    y: 2,\n}"},
        {fmt(format_args<"{:?}">(Empty{false})), "Empty"},
        {fmt(format_args<"{:#?}">(Empty{false})), "Empty"},
        {fmt(format_args<"{:?}">(Empty{true})), "Empty { .. }"},
        {fmt(format_args<"{:#?}">(Empty{true})), "Empty { .. }"},
        {fmt(format_args<"{:?}">(Tuple{"", {5}})), "(5,)"},
        {fmt(format_args<"{:#?}">(Tuple{"", {5}})), "(\n    5,\n)"},
        {fmt(format_args<"{:?}">(Tuple{"Some", {5}})), "Some(5)"},
        {fmt(format_args<"{:?}">(Tuple{"", {1, 2}})), "(1, 2)"},
        {fmt(format_args<"{:?}">(Tuple{"T", {}})), "T"},
        {fmt(format_args<"{:?}">(Tuple{"T", {}, true})), "T(..)"},
        {fmt(format_args<"{:?}">(Tuple{"T", {1}, true})), "T(1, ..)"},
        {fmt(format_args<"{:#?}">(Tuple{"T", {1}, true})), "T(\n    1,\n    ..\n)"},
        {fmt(format_args<"{:?}">(List{{}})), "[]"},
        {fmt(format_args<"{:#?}">(List{{}})), "[]"},
        {fmt(format_args<"{:?}">(List{{1, 2, 3}})), "[1, 2, 3]"},
        {fmt(format_args<"{:#?}">(List{{1, 2}})), "[\n    1,\n    2,\n]"},
        {fmt(format_args<"{:?}">(List{{}, true})), "[..]"},
        {fmt(format_args<"{:?}">(List{{1}, true})), "[1, ..]"},
        {fmt(format_args<"{:#?}">(List{{1}, true})), "[\n    1,\n    ..\n]"},
        {fmt(format_args<"{:#?}">(Lists{{List{{1, 2}}, List{{}}}})),
         "[\n    [\n        1,\n        2,\n    ],\n    [],\n]"},
        {fmt(format_args<"{:?}">(Set{{1, 2}})), "{1, 2}"},
        {fmt(format_args<"{:#?}">(Set{{1}})), "{\n    1,\n}"},
        {fmt(format_args<"{:?}">(Set{{}, true})), "{..}"},
        {fmt(format_args<"{:?}">(Set{{1}, true})), "{1, ..}"},
        {fmt(format_args<"{:?}">(Map{{}})), "{}"},
        {fmt(format_args<"{:#?}">(Map{{}})), "{}"},
        {fmt(format_args<"{:?}">(Map{{{1, 2}}})), "{1: 2}"},
        {fmt(format_args<"{:#?}">(Map{{{1, 2}}})), "{\n    1: 2,\n}"},
        {fmt(format_args<"{:?}">(Map{{{1, 2}, {3, 4}}})), "{1: 2, 3: 4}"},
        {fmt(format_args<"{:?}">(Map{{}, true})), "{..}"},
        {fmt(format_args<"{:?}">(Map{{{1, 2}}, true})), "{1: 2, ..}"},
        {fmt(format_args<"{:#?}">(Map{{{1, 2}}, true})), "{\n    1: 2,\n    ..\n}"},
        // The outer options reach every field value.
        {fmt(format_args<"{:#x?}">(Point{10, 255})), "Point {\n    x: 0xa,\n    y: 0xff,\n}"},
        {fmt(format_args<"{:x?}">(List{{10, 255}})), "[a, ff]"},
        {fmt(format_args<"{:04?}">(Point{1, -2})), "Point { x: 0001, y: -002 }"},
        {fmt(format_args<"{:?} {:?}">(zelk::Option<int>(zelk::Some(5)), zelk::Option<int>())),
         "Some(5) None"},
        {fmt(format_args<"{:#?}">(zelk::Option<int>(zelk::Some(5)))), "Some(\n    5,\n)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Puts the multi-line value into a field, where the builder has to indent text it did not write
// itself.
struct Holder {
    Lines lines;
};
zf::Result fmt_debug(const Holder& h, zf::Formatter& f) {
    return f.debug_struct("H").field("l", h.lines).finish();
}

TEST(Builders, MultiLineValuesAreIndented) {
    // The value starts right after the field name, each of its later lines gets four spaces, and
    // the comma follows its last line. The compact form below passes the newlines through without
    // indentation.
    EXPECT_EQ(fmt(format_args<"{:#?}">(Holder{})), "H {\n    l: a\n    b\n    7\n    c,\n}");
    EXPECT_EQ(fmt(format_args<"{:?}">(Holder{})), "H { l: a\nb\n7\nc }");
}

TEST(Builders, Shortcuts) {
    struct Local {
        // The pointer argument is not used; the call below passes null.
        static zf::Result run(const void*, zf::Formatter& f) {
            int a = 1, b = 2, c = 3, d = 4, e = 5;
            // The parameter is a reference, so what is wrapped is the caller's variable, which
            // lives until `run` returns, and not a copy that ends with the lambda.
            auto R = [](const int& v) { return zf::DebugRef::of(v); };
            const Str names[] = {"a", "b"};
            const zf::DebugRef vals[] = {R(a), R(b)};
            // The shortcuts print in one call what a builder prints in several. A space goes
            // between the outputs, so one expected string can cover them all.
            zf::Result r = f.debug_struct_field1_finish("S", "a", R(a));
            r = f.write_str(" ").is_ok()
                    ? f.debug_struct_field5_finish("S", "a", R(a), "b", R(b), "c", R(c), "d", R(d),
                                                   "e", R(e))
                    : zf::ERR;
            // Names and values are parallel arrays, matched by index and passed with their length.
            r = f.write_str(" ").is_ok() ? f.debug_struct_fields_finish("S", {names, 2}, {vals, 2})
                                         : zf::ERR;
            r = f.write_str(" ").is_ok() ? f.debug_tuple_field2_finish("T", R(a), R(b)) : zf::ERR;
            // With an empty name and a single field this follows the plain tuple rule and prints
            // (4,).
            r = f.write_str(" ").is_ok() ? f.debug_tuple_field1_finish("", R(d)) : zf::ERR;
            r = f.write_str(" ").is_ok() ? f.debug_tuple_fields_finish("T", {vals, 2}) : zf::ERR;
            return r;
        }
    };
    StringOut out;
    // Made directly on the output rather than by a format string, so the compact form is used.
    zf::Formatter f = zf::Formatter::new_(out);
    ASSERT_TRUE(Local::run(nullptr, f).is_ok());
    EXPECT_EQ(
        out.s,
        "S { a: 1 } S { a: 1, b: 2, c: 3, d: 4, e: 5 } S { a: 1, b: 2 } T(1, 2) (4,) T(1, 2)");
}

TEST(Builders, StopAtTheFirstErrorAndStayFailed) {
    // Every budget up to the full length: the output is a prefix and the result an error.
    const std::string full = "Point {\n    x: 1,\n    y: 2,\n}";
    // The full text has 29 characters, so budgets 0 to 28 each cut it off somewhere; at 29 the
    // whole text would fit and the call would succeed, hence the strict bound.
    for (size_t budget = 0; budget < full.size(); ++budget) {
        StringOut out;
        out.budget = budget;
        EXPECT_TRUE(zf::write(out, format_args<"{:#?}">(Point{1, 2})).is_err()) << budget;
        // Compares just as many characters as were written, so the output may be shorter than the
        // budget but must not skip or reorder anything.
        EXPECT_EQ(full.compare(0, out.s.size(), out.s), 0) << out.s;
    }
    // A map whose key write failed does not panic on its misuse afterwards.
    StringOut out;
    // With no budget the opening brace already fails, so the builder holds an error before the
    // first `value` call, and `finish` reports it.
    out.budget = 0;
    zf::Formatter f = zf::Formatter::new_(out);
    auto m = f.debug_map();
    m.value(1).value(2);
    EXPECT_TRUE(m.finish().is_err());
}

// The forms of the small freestanding types.
TEST(SmallTypes, DebugForms) {
    using fmt_test::fmt;
    using zelk::core::fmt::format_args;
    const zelk::core::panic::Location here{zelk::Str("src/a.zk"), 3, 14};
    // The results are dereferenced in the table without a check, which needs the arguments to be
    // nonzero, as 255 and -5 are.
    auto nz = zelk::core::num::NonZero<zelk::u32>::make(255);
    auto neg = zelk::core::num::NonZero<zelk::i8>::make(-5);
    const zelk::core::slice::index::Range range{2, 10};
    // A pointer prints as an address, here 0x0, while the object declared next prints the name of
    // its type.
    const zelk::core::ffi::c_void* nowhere = nullptr;
    const zelk::core::ffi::c_void some{};
    // Options reach inside these types too: {:03?} pads both ends of the range to 002..010, and
    // {:#X?} keeps a lowercase 0x before uppercase digits. The text for -5 has three spaces in the
    // middle, one from the format string and two from padding to width 4.
    const struct {
        std::string got, want;
    } cases[] = {
        {fmt(format_args<"{:?}">(here)), "Location { file: \"src/a.zk\", line: 3, column: 14 }"},
        {fmt(format_args<"{:#?}">(here)),
         "Location {\n    file: \"src/a.zk\",\n    line: 3,\n    column: 14,\n}"},
        {fmt(format_args<"{}">(here)), "src/a.zk:3:14"},
        {fmt(format_args<"{:?} {:x?} {:#X?} {}">(*nz, *nz, *nz, *nz)), "255 ff 0xFF 255"},
        {fmt(format_args<"{:?} {:>4}">(*neg, *neg)), "-5   -5"},
        {fmt(format_args<"{:?}">(range)), "2..10"},
        {fmt(format_args<"{:03?}">(range)), "002..010"},
        {fmt(format_args<"{:?}">(some)), "c_void"},
        {fmt(format_args<"{:?}">(nowhere)), "0x0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
