// The Debug form of the atomic integers and booleans: the loaded value, as
// the plain value's Debug form, debug-hex flags included.
#include "core/src/sync/atomic.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/fmt/support.hpp"
#include "core/src/fmt/builders.hpp"

namespace {

namespace za = zelk::core::sync::atomic;
namespace zf = zelk::core::fmt;
using fmt_test::fmt;
using zf::format_args;

// Formats atomics through format_args and compares the text with what a plain integer or boolean
// would give. One test runs a table of format specs over atomics of different widths and
// signedness; the other changes a single atomic between two formatting calls. The struct here and
// its fmt_debug supply the nested rows, where flags given to the outer value have to reach the
// atomics inside it.
struct Counters {
    za::AtomicU32 hits{255};
    za::AtomicBool open{true};
};
// The fields are handed over as atomics, not as loaded values, so the struct rows go through the
// atomics' own Debug form. With {:#x?} hits prints as 0xff on its own line, while open stays true.
zf::Result fmt_debug(const Counters& c, zf::Formatter& f) {
    return f.debug_struct("Counters").field("hits", c.hits).field("open", c.open).finish();
}

TEST(AtomicDebug, LoadedValueAsThePlainValue) {
    za::AtomicU8 u8v{200};
    za::AtomicI8 i8v{-1};
    za::AtomicU16 u16v{0xBEEF};
    za::AtomicI16 i16v{-300};
    za::AtomicU32 u32v{255};
    za::AtomicI32 i32v{-42};
    za::AtomicU64 u64v{UINT64_MAX};
    za::AtomicI64 i64v{INT64_MIN};
    za::AtomicUsize usv{4096};
    // The sign counts towards a zero-padded width: {:05?} of -7 gives -0007, five characters in
    // all.
    za::AtomicIsize isv{-7};
    za::AtomicBool b{false};
    const struct {
        std::string got, want;
    } cases[] = {
        {fmt(format_args<"{:?}">(u8v)), "200"},
        {fmt(format_args<"{:x?}">(u8v)), "c8"},
        {fmt(format_args<"{:?}">(i8v)), "-1"},
        // Hexadecimal shows the two's complement bits, as for the plain value.
        {fmt(format_args<"{:x?}">(i8v)), "ff"},
        {fmt(format_args<"{:X?}">(u16v)), "BEEF"},
        {fmt(format_args<"{:#x?}">(u16v)), "0xbeef"},
        {fmt(format_args<"{:?}">(i16v)), "-300"},
        {fmt(format_args<"{:?}">(u32v)), "255"},
        {fmt(format_args<"{:#X?}">(u32v)), "0xFF"},
        {fmt(format_args<"{:>6?}">(i32v)), "   -42"},
        {fmt(format_args<"{:+?}">(i32v)), "-42"},
        {fmt(format_args<"{:?}">(u64v)), "18446744073709551615"},
        {fmt(format_args<"{:?}">(i64v)), "-9223372036854775808"},
        {fmt(format_args<"{:x?}">(i64v)), "8000000000000000"},
        {fmt(format_args<"{:?}">(usv)), "4096"},
        {fmt(format_args<"{:05?}">(isv)), "-0007"},
        {fmt(format_args<"{:?}">(b)), "false"},
        {fmt(format_args<"{:x?}">(b)), "false"},
        {fmt(format_args<"{:?}">(Counters{})), "Counters { hits: 255, open: true }"},
        {fmt(format_args<"{:#x?}">(Counters{})), "Counters {\n    hits: 0xff,\n    open: true,\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The value at the time of formatting, not at construction.
TEST(AtomicDebug, ShowsTheCurrentValue) {
    za::AtomicI32 v{1};
    EXPECT_EQ(fmt(format_args<"{:?}">(v)), "1");
    v.store(-9);
    EXPECT_EQ(fmt(format_args<"{:?}">(v)), "-9");
    // -9 + 10 gives 1.
    v.fetch_add(10);
    EXPECT_EQ(fmt(format_args<"{:?}">(v)), "1");
}

}  // namespace
