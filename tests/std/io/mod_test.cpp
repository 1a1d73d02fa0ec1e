// The generic reader and writer algorithms over scripted sources and sinks.
#include "std/src/io/mod.hpp"

#include <errno.h>
#include <gtest/gtest.h>

#include "io_support.hpp"
#include "mocks.hpp"
#include "std/src/io/cursor.hpp"

namespace {

namespace zio = zelk::std::io;
using io_test::ScriptReader;
using io_test::ScriptWriter;
using io_test::Step;
using zelk::u8;
using zelk::usize;
using zelk::Vec;

// Drives the generic read and write functions with scripted sources and sinks, then checks the
// result together with the calls that reached the mock. A test queues data or error steps, runs
// the function, and compares bytes, error and, where sizes matter, the recorded requests. A
// ScriptReader with no steps left returns zero bytes, so the end of the script acts as the end of
// the stream. Steps are consumed as they are used, so the order of calls within a test matters.
// Cases that must panic go through expect_panic, because a panic would end the test process.
std::string str(const Vec<u8>& v) {
    return std::string(reinterpret_cast<const char*>(v.as_ptr()), v.len());
}

TEST(ReadToEnd, EmptyStreamAllocatesNothing) {
    ScriptReader r;
    Vec<u8> v;
    auto res = zio::read_to_end(r, v);
    ASSERT_TRUE(res.is_ok());
    EXPECT_EQ(res.value(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    // The only request is for 32 bytes while the vector still has no capacity, so the probe reads
    // into a buffer outside the vector.
    EXPECT_EQ(r.requests, (std::vector<size_t>{32}));
}

TEST(ReadToEnd, ExactlyFittingVectorIsNotGrown) {
    ScriptReader r;
    r.steps.push_back({"0123456789"});
    Vec<u8> v = Vec<u8>::with_capacity(10);
    ASSERT_EQ(zio::read_to_end(r, v).value(), 10u);
    EXPECT_EQ(str(v), "0123456789");
    // After ten bytes the vector is full. Finding the end must not reserve more room, so the
    // capacity stays at 10.
    EXPECT_EQ(v.capacity(), 10u);
    // Spare room below 32 bytes: a probe takes the data, a second probe sees the end.
    EXPECT_EQ(r.requests, (std::vector<size_t>{32, 32}));
}

TEST(ReadToEnd, ReadSizesWithAndWithoutHint) {
    struct Case {
        zelk::Option<usize> hint;
        size_t first_cap;
    };
    // The cap is more than the hint rounded up to a multiple of 8192: 8000 would then give 8192,
    // but 16384 is expected, so some slack is added before rounding.
    for (Case c : {Case{zelk::Option<usize>(usize{1000}), 8192},
                   Case{zelk::Option<usize>(usize{8000}), 16384}}) {
        ScriptReader r;
        r.steps.push_back({std::string(100000, 'x')});
        // Reserving all the room first means the request sizes show the read cap and not the
        // growth of the vector.
        Vec<u8> v = Vec<u8>::with_capacity(100000);
        ASSERT_EQ(zio::default_read_to_end(r, v, c.hint).value(), 100000u);
        // Writing the bound as i + 1 keeps it from wrapping around when no request was recorded.
        for (size_t i = 0; i + 1 < r.requests.size(); ++i)
            EXPECT_LE(r.requests[i], c.first_cap) << i;
        EXPECT_EQ(r.requests[0], c.first_cap);
    }
    // Without a hint only the first read is capped.
    ScriptReader r;
    r.steps.push_back({std::string(100000, 'x')});
    Vec<u8> v = Vec<u8>::with_capacity(100000);
    ASSERT_EQ(zio::read_to_end(r, v).value(), 100000u);
    ASSERT_GE(r.requests.size(), 2u);
    EXPECT_EQ(r.requests[0], 8192u);
    // The second request is for 91808 bytes, all the spare room that is left, so the 8192 cap no
    // longer applies.
    EXPECT_EQ(r.requests[1], 100000u - 8192u);
}

TEST(ReadToEnd, RetriesInterruptsAndKeepsBytesBeforeAnError) {
    ScriptReader r;
    // A step with an error number hands out no data. Both EINTR steps must be retried without
    // losing "abc", while EIO ends the read.
    r.steps = {{"", EINTR}, {"abc"}, {"", EINTR}, {"def"}, {"", EIO}};
    Vec<u8> v;
    auto res = zio::read_to_end(r, v);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(*res.error().raw_os_error(), EIO);
    EXPECT_EQ(str(v), "abcdef");
}

TEST(ReadToString, InvalidUtf8LeavesTheStringAsItWas) {
    ScriptReader r;
    // The byte 0xff can't occur in UTF-8. The valid "ok" before it is dropped too, because the new
    // bytes are accepted or refused as a whole.
    r.steps.push_back({"ok\xff"});
    zelk::String s = zelk::String::from("keep");
    auto res = zio::read_to_string(r, s);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), zio::ErrorKind::InvalidData);
    EXPECT_EQ(io_test::format(zelk::core::fmt::format_args<"{}">(res.error())),
              "stream did not contain valid UTF-8");
    EXPECT_EQ(io_test::to_std(s), "keep");
}

TEST(ReadToString, ErrorAfterValidBytesKeepsThem) {
    ScriptReader r;
    // The bytes c3 a9 form one complete character, so what was read before EIO is valid text and
    // stays in the string.
    r.steps = {{"h\xc3\xa9"}, {"", EIO}};
    zelk::String s;
    auto res = zio::read_to_string(r, s);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(*res.error().raw_os_error(), EIO);
    EXPECT_EQ(io_test::to_std(s), "h\xc3\xa9");
}

TEST(ReadExact, ShortStreamAndInterrupts) {
    ScriptReader r;
    r.steps = {{"ab"}, {"", EINTR}, {"c"}};
    std::string buf(3, '\0');
    ASSERT_TRUE(zio::read_exact(r, io_test::mut_bytes(buf)).is_ok());
    EXPECT_EQ(buf, "abc");
    std::string more(2, '\0');
    // The first call used up the script, so this one gets zero bytes at once and can't fill its
    // two-byte buffer.
    auto res = zio::read_exact(r, io_test::mut_bytes(more));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), zio::ErrorKind::UnexpectedEof);
    EXPECT_EQ(io_test::format(zelk::core::fmt::format_args<"{}">(res.error())),
              "failed to fill whole buffer");
}

TEST(WriteAll, ShortWritesInterruptsAndZero) {
    ScriptWriter w;
    w.limit = 1;
    // The calls go EINTR, "h", EINTR, then "e", "l", "l", "o". Failed calls are not recorded, so
    // seven calls leave five entries.
    w.errors = {EINTR, 0, EINTR};
    ASSERT_TRUE(zio::write_all(w, io_test::bytes("hello")).is_ok());
    EXPECT_EQ(w.out, "hello");
    EXPECT_EQ(w.calls.size(), 5u);

    ScriptWriter full;
    // A limit of 0 makes write succeed with zero bytes. Unless that counts as an error, the loop
    // would never finish.
    full.limit = 0;
    auto res = zio::write_all(full, io_test::bytes("x"));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), zio::ErrorKind::WriteZero);
    EXPECT_EQ(io_test::format(zelk::core::fmt::format_args<"{}">(res.error())),
              "failed to write whole buffer");

    ScriptWriter broken;
    broken.errors = {EPIPE};
    EXPECT_EQ(*zio::write_all(broken, io_test::bytes("x")).error().raw_os_error(), EPIPE);
}

TEST(WriteAllVectored, AdvancesAcrossSlices) {
    io_test::VectoredWriter w;
    // The first call takes "ab", passes the empty slice and stops two bytes into "cdefg", so the
    // second must resume inside that slice with "efg" and then "h".
    w.limit = 4;
    std::string a = "ab", b = "", c = "cdefg", d = "h";
    zio::IoSlice list[] = {
        zio::IoSlice::new_(io_test::bytes(a)), zio::IoSlice::new_(io_test::bytes(b)),
        zio::IoSlice::new_(io_test::bytes(c)), zio::IoSlice::new_(io_test::bytes(d))};
    ASSERT_TRUE(zio::write_all_vectored(w, zelk::Slice<zio::IoSlice>{list, 4}).is_ok());
    EXPECT_EQ(w.out, "abcdefgh");
    EXPECT_EQ(w.calls, (std::vector<std::string>{"abcd", "efgh"}));
}

// Panics end the process for now; each case runs in a child.
template <class F>
void expect_panic(F f, const char* message) {
    // The message is matched as a regular expression against the child's stderr, and changes made
    // by f are not seen in the parent.
    EXPECT_DEATH(f(), message);
}

TEST(IoSlice, AdvancingPastTheEndPanics) {
    std::string a = "ab";
    expect_panic(
        [&] {
            zio::IoSlice s[] = {zio::IoSlice::new_(io_test::bytes(a))};
            zelk::Slice<zio::IoSlice> l{s, 1};
            zio::IoSlice::advance_slices(l, 3);
        },
        "advancing io slices beyond their length");
    expect_panic(
        [&] {
            zio::IoSlice s = zio::IoSlice::new_(io_test::bytes(a));
            s.advance(3);
        },
        "advancing IoSlice beyond its length");
    zio::IoSlice s = zio::IoSlice::new_(io_test::bytes(a));
    EXPECT_EQ(io_test::format(zelk::core::fmt::format_args<"{:?}">(s)), "[97, 98]");
}

TEST(WriteFmt, FixedAreaKeepsThePartThatFits) {
    u8 area[4] = {};
    zio::Cursor c(zelk::Slice<u8>{area, 4});
    // Only "hell" of "hello" fits into four bytes. The number after it adds nothing, and the
    // position stops at 4.
    auto res = zio::write_fmt(c, zelk::core::fmt::format_args<"{}{}">(zelk::Str("hello"), 12345));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), zio::ErrorKind::WriteZero);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 4), "hell");
    EXPECT_EQ(c.position(), 4u);
}

TEST(WriteFmt, FirstIoErrorIsReturned) {
    ScriptWriter w;
    // Write calls consume these in order: "1" is accepted, the space meets ENOSPC, and EIO must
    // stay unused because formatting stops there.
    w.errors = {0, ENOSPC, EIO};
    auto res = zio::write_fmt(w, zelk::core::fmt::format_args<"{} {}">(1, 2));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(*res.error().raw_os_error(), ENOSPC);
    EXPECT_EQ(w.out, "1");
}

// Its formatter fails without writing anything, so the sink has no error of its own to report.
struct Failing {};
zelk::core::fmt::Result fmt_display(const Failing&, zelk::core::fmt::Formatter&) {
    return zelk::core::fmt::ERR;
}

TEST(WriteFmt, FormatterErrorWithoutIoErrorPanics) {
    const char* msg =
        "a formatting trait implementation returned an error when the underlying stream did not";
    expect_panic(
        [] {
            ScriptWriter w;
            (void)zio::write_fmt(w, zelk::core::fmt::format_args<"{}">(Failing{}));
        },
        msg);
    expect_panic(
        [] {
            Vec<u8> v;
            (void)zio::write_fmt(v, zelk::core::fmt::format_args<"{}">(Failing{}));
        },
        msg);
}

TEST(VecWriter, AppendsEverything) {
    Vec<u8> v;
    std::string a = "ab", b = "cde";
    zio::IoSlice list[] = {zio::IoSlice::new_(io_test::bytes(a)),
                           zio::IoSlice::new_(io_test::bytes(b))};
    EXPECT_EQ(zio::write_vectored(v, zelk::Slice<const zio::IoSlice>{list, 2}).value(), 5u);
    ASSERT_TRUE(zio::write_fmt(v, zelk::core::fmt::format_args<"-{}">(42)).is_ok());
    EXPECT_EQ(str(v), "abcde-42");
}

TEST(Copy, ReaderToWriterAndToVector) {
    ScriptReader r;
    // The total is 20000 + 4, which holds only if the interrupt between the two pieces is retried
    // and not taken as the end.
    r.steps = {{std::string(20000, 'a')}, {"", EINTR}, {"tail"}};
    ScriptWriter w;
    auto n = zio::copy(r, w);
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(n.value(), 20004u);
    EXPECT_EQ(w.out, std::string(20000, 'a') + "tail");

    ScriptReader r2;
    r2.steps = {{"xyz"}};
    Vec<u8> v;
    EXPECT_EQ(zio::copy(r2, v).value(), 3u);
    EXPECT_EQ(str(v), "xyz");
    EXPECT_GE(r2.requests.at(0), 8192u);
}

TEST(DynWrite, ForwardsThroughTheTable) {
    ScriptWriter w;
    // Writes through d land in w, so w has to outlive it. The single flush counted below is the
    // explicit one; write_fmt does not flush.
    zio::DynWrite d = zio::DynWrite::of(w);
    ASSERT_TRUE(zio::write_fmt(d, zelk::core::fmt::format_args<"{}-{}">(1, 2)).is_ok());
    ASSERT_TRUE(zio::flush(d).is_ok());
    EXPECT_EQ(w.out, "1-2");
    EXPECT_EQ(w.flushes, 1);
}

}  // namespace
