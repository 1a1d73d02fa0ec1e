// The buffered reader and writers over scripted sources and sinks.
#include <errno.h>
#include <gtest/gtest.h>

#include "io_support.hpp"
#include "mocks.hpp"
#include "std/src/io/buffered/bufreader.hpp"
#include "std/src/io/buffered/linewriter.hpp"

namespace {

namespace zio = zelk::std::io;
using io_test::bytes;
using io_test::ScriptReader;
using io_test::ScriptWriter;
using io_test::VectoredWriter;
using zelk::u8;
using zelk::usize;
using zelk::Vec;

std::string str(zelk::Slice<const u8> s) {
    return std::string(reinterpret_cast<const char*>(s.ptr), s.len);
}
std::string str(const Vec<u8>& v) { return str(v.as_slice()); }

// The capacity is 4. The first read wants 2 bytes and finds the buffer empty, so 4 are requested
// ("abcd"), two are handed out and "cd" stays. The reader keeps what a request leaves of a step,
// so "ef" is still to come.
TEST(BufReader, RefillsOnlyWhenEmptyAndBypassesLargeReads) {
    ScriptReader r;
    r.steps = {{"abcdef"}, {"0123456789"}};
    zio::BufReader<ScriptReader> br(4, std::move(r));
    u8 two[2];
    EXPECT_EQ(br.read(zelk::Slice<u8>{two, 2}).value(), 2u);
    EXPECT_EQ(br.get_ref().requests, (std::vector<size_t>{4}));
    EXPECT_EQ(str(br.buffer()), "cd");
    // Buffered bytes first, even for a large destination.
    u8 big[8];
    EXPECT_EQ(br.read(zelk::Slice<u8>{big, 8}).value(), 2u);
    // Empty buffer and a destination of at least the capacity: straight through.
    EXPECT_EQ(br.read(zelk::Slice<u8>{big, 8}).value(), 2u);
    EXPECT_EQ(str(zelk::Slice<const u8>{big, 2}), "ef");
    EXPECT_EQ(br.get_ref().requests, (std::vector<size_t>{4, 8}));
    // Consuming more than is buffered stops at the filled mark; a position beyond it would break
    // the unread length.
    br.consume(100);
    EXPECT_EQ(br.raw_buffer().pos(), br.raw_buffer().filled());
}

// A failed fill must leave no stale range behind. The second fill_buf() goes back to the source
// and gives "xy" alone.
TEST(BufReader, FillErrorEmptiesTheBuffer) {
    ScriptReader r;
    r.steps = {{"", EIO}, {"xy"}};
    zio::BufReader<ScriptReader> br(8, std::move(r));
    auto e = br.fill_buf();
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(*e.error().raw_os_error(), EIO);
    EXPECT_EQ(str(br.fill_buf().value()), "xy");
}

// The count includes the newline, so "ab\n" gives 3. A last line without one is still returned,
// and a count of 0 marks the end of input.
TEST(BufReader, ReadLineSequence) {
    ScriptReader r;
    r.steps = {{"ab\n"}, {"cd"}};
    zio::BufReader<ScriptReader> br(std::move(r));
    zelk::String s;
    EXPECT_EQ(zio::read_line(br, s).value(), 3u);
    EXPECT_EQ(io_test::to_std(s), "ab\n");
    zelk::String t;
    EXPECT_EQ(zio::read_line(br, t).value(), 2u);
    EXPECT_EQ(io_test::to_std(t), "cd");
    zelk::String u;
    EXPECT_EQ(zio::read_line(br, u).value(), 0u);
    EXPECT_TRUE(u.is_empty());
}

TEST(BufReader, ReadLineOfInvalidUtf8LeavesTheString) {
    ScriptReader r;
    r.steps = {{"\xfe\xff\n"}};
    zio::BufReader<ScriptReader> br(std::move(r));
    zelk::String s = zelk::String::from("x");
    auto res = zio::read_line(br, s);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), zio::ErrorKind::InvalidData);
    EXPECT_EQ(io_test::to_std(s), "x");
}

TEST(BufReader, ReadUntilAcrossRefillsAndInterrupts) {
    ScriptReader r;
    // With capacity 4 the last step arrives as "bb;c" and "c;". The EINTR in between is retried
    // and not reported, so the first call gathers 4 + 3 = 7 bytes, delimiter included.
    r.steps = {{"aaaa"}, {"", EINTR}, {"bb;cc;"}};
    zio::BufReader<ScriptReader> br(4, std::move(r));
    Vec<u8> v;
    EXPECT_EQ(zio::read_until(br, ';', v).value(), 7u);
    EXPECT_EQ(str(v), "aaaabb;");
    // split() starts where read_until() stopped, with one "c" still buffered, and joins it to the
    // "c" of the next fill. It drops the delimiter, and the closing ';' yields no empty last
    // piece.
    auto sp = zio::split(br, ';');
    auto piece = sp.next();
    ASSERT_TRUE(piece.is_some());
    EXPECT_EQ(str(piece->value()), "cc");
    EXPECT_TRUE(sp.next().is_none());
}

TEST(BufReader, LinesDropTheirEndings) {
    ScriptReader r;
    r.steps = {{"one\r\ntwo\n\nthree"}};
    zio::BufReader<ScriptReader> br(std::move(r));
    auto it = zio::lines(br);
    std::vector<std::string> got;
    for (auto l = it.next(); l.is_some(); l = it.next()) got.push_back(io_test::to_std(l->value()));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "", "three"}));
}

TEST(BufReader, ReadToEndCountsBufferedAndInnerBytes) {
    ScriptReader r;
    r.steps = {{"head"}, {"tail"}};
    zio::BufReader<ScriptReader> br(4, std::move(r));
    ASSERT_TRUE(br.fill_buf().is_ok());
    // One byte is consumed first, so the total is 3 buffered bytes plus 4 from the source.
    // Ignoring the buffer would give 4, and starting from its beginning 8.
    br.consume(1);
    Vec<u8> v;
    EXPECT_EQ(br.read_to_end(v).value(), 7u);
    EXPECT_EQ(str(v), "eadtail");
}

// The valid "ok" is not appended either: the new data is accepted as a whole or not at all.
TEST(BufReader, ReadToStringIntoNonEmptyAppendsOnlyValidData) {
    ScriptReader r;
    r.steps = {{"ok\xff"}};
    zio::BufReader<ScriptReader> br(std::move(r));
    zelk::String s = zelk::String::from("pre");
    EXPECT_TRUE(br.read_to_string(s).is_err());
    EXPECT_EQ(io_test::to_std(s), "pre");
}

TEST(BufReader, Backshift) {
    ScriptReader r;
    r.steps = {{"abcdef"}};
    zio::BufReader<ScriptReader> br(6, std::move(r));
    ASSERT_TRUE(br.fill_buf().is_ok());
    br.consume(4);
    auto& b = const_cast<zio::buffered::bufreader::buffer::Buffer&>(br.raw_buffer());
    // The unread "ef" at 4..6 moves to the front, which leaves 4 bytes of room behind it without
    // losing data.
    b.backshift();
    EXPECT_EQ(b.pos(), 0u);
    EXPECT_EQ(b.filled(), 2u);
    EXPECT_EQ(str(b.buffer()), "ef");
}

// The capacity is 8. After "abc" 5 bytes are spare, so the 7 of "defghij" force the old bytes out
// and are then buffered whole; they are not split to fill the gap.
TEST(BufWriter, BuffersSmallWritesAndBypassesLargeOnes) {
    zio::BufWriter<ScriptWriter> bw(8, ScriptWriter{});
    EXPECT_EQ(bw.write(bytes("abc")).value(), 3u);
    EXPECT_TRUE(bw.get_ref().calls.empty());
    // Longer than the spare room: flush first, then buffer (shorter than capacity).
    EXPECT_EQ(bw.write(bytes("defghij")).value(), 7u);
    EXPECT_EQ(bw.get_ref().calls, (std::vector<std::string>{"abc"}));
    // At least the capacity: flush, then one direct write.
    ASSERT_TRUE(bw.write_all(bytes("0123456789")).is_ok());
    EXPECT_EQ(bw.get_ref().calls, (std::vector<std::string>{"abc", "defghij", "0123456789"}));
    ASSERT_TRUE(bw.flush().is_ok());
    // A count of 1 shows that emptying the buffer during the earlier writes did not flush the
    // inner writer; the explicit flush() did.
    EXPECT_EQ(bw.get_ref().flushes, 1);
}

TEST(BufWriter, WriteOfExactlyTheCapacityGoesStraightThrough) {
    // Into an empty buffer, by both entry points.
    zio::BufWriter<ScriptWriter> bw(8, ScriptWriter{});
    EXPECT_EQ(bw.write(bytes("01234567")).value(), 8u);
    EXPECT_EQ(bw.get_ref().calls, (std::vector<std::string>{"01234567"}));
    ASSERT_TRUE(bw.write_all(bytes("abcdefgh")).is_ok());
    EXPECT_EQ(bw.get_ref().calls, (std::vector<std::string>{"01234567", "abcdefgh"}));
    EXPECT_EQ(bw.buffer().len, 0u);
    // One byte less is buffered.
    ASSERT_TRUE(bw.write_all(bytes("1234567")).is_ok());
    EXPECT_EQ(bw.get_ref().calls.size(), 2u);
}

TEST(BufWriter, PartialFlushKeepsTheUnwrittenBytesInFront) {
    ScriptWriter w;
    w.limit = 3;
    // The first inner write succeeds but takes just 3 bytes, the second fails with EIO. "012" has
    // left the buffer by then, so "3456789" remains and a retry neither repeats nor loses a byte.
    w.errors = {0, EIO};
    zio::BufWriter<ScriptWriter> bw(16, std::move(w));
    ASSERT_TRUE(bw.write_all(bytes("0123456789")).is_ok());
    auto res = bw.flush_buf();
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(*res.error().raw_os_error(), EIO);
    EXPECT_EQ(str(bw.buffer()), "3456789");
    bw.get_mut().limit = SIZE_MAX;
    ASSERT_TRUE(bw.flush_buf().is_ok());
    EXPECT_EQ(bw.get_ref().out, "0123456789");
}

TEST(BufWriter, ZeroWriteWhileFlushing) {
    ScriptWriter w;
    // The inner writer accepts nothing and reports no error. A flush loop that merely tried again
    // would never end, so a count of 0 becomes WriteZero.
    w.limit = 0;
    zio::BufWriter<ScriptWriter> bw(16, std::move(w));
    ASSERT_TRUE(bw.write_all(bytes("x")).is_ok());
    auto res = bw.flush_buf();
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.error().kind(), zio::ErrorKind::WriteZero);
    EXPECT_EQ(io_test::format(zelk::core::fmt::format_args<"{}">(res.error())),
              "failed to write the buffered data");
    // "x" is still buffered and the writer flushes when dropped; with the limit lifted that last
    // flush can succeed.
    bw.get_mut().limit = SIZE_MAX;
}

TEST(BufWriter, DropFlushes) {
    std::string out;
    {
        struct Sink {
            std::string* out;
            zio::Result<usize> write(zelk::Slice<const u8> b) {
                out->append(reinterpret_cast<const char*>(b.ptr), b.len);
                return zelk::Ok(b.len);
            }
            zio::Result<void> flush() { return zelk::Ok(); }
        };
        zio::BufWriter<Sink> bw(Sink{&out});
        ASSERT_TRUE(zio::write_fmt(bw, zelk::core::fmt::format_args<"{}+{}">(1, 2)).is_ok());
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(out, "1+2");
}

TEST(BufWriter, VectoredWritesBufferOrGoStraightThrough) {
    zio::BufWriter<VectoredWriter> bw(8, VectoredWriter{});
    std::string a = "ab", b = "cd", c = "0123456789";
    zio::IoSlice small[] = {zio::IoSlice::new_(bytes(a)), zio::IoSlice::new_(bytes(b))};
    EXPECT_EQ(bw.write_vectored(zelk::Slice<const zio::IoSlice>{small, 2}).value(), 4u);
    EXPECT_TRUE(bw.get_ref().calls.empty());
    // The sum decides, not the single slices: 2 + 10 = 12 is at least 8, so the buffered "abcd"
    // goes out and both slices follow in one gathered call.
    zio::IoSlice large[] = {zio::IoSlice::new_(bytes(a)), zio::IoSlice::new_(bytes(c))};
    EXPECT_EQ(bw.write_vectored(zelk::Slice<const zio::IoSlice>{large, 2}).value(), 12u);
    EXPECT_EQ(bw.get_ref().calls, (std::vector<std::string>{"abcd", "ab0123456789"}));
}

TEST(WriterPanicked, DisplayAndDebug) {
    zio::WriterPanicked e{Vec<u8>::with_capacity(16)};
    e.buf.push('a');
    EXPECT_EQ(io_test::format(zelk::core::fmt::format_args<"{}">(e)),
              "BufWriter inner writer panicked, what data remains unwritten is not known");
    EXPECT_EQ(io_test::format(zelk::core::fmt::format_args<"{:?}">(e)),
              "WriterPanicked { buffer: 1/16 }");
}

// write_all() can append "def\n" to the buffered "abc" and send both in one inner call. The tail
// after the last newline, "xyz", stays buffered.
TEST(LineWriter, WriteAllMergesBufferedDataAndLines) {
    zio::LineWriter<ScriptWriter> lw(ScriptWriter{});
    ASSERT_TRUE(lw.write_all(bytes("abc")).is_ok());
    EXPECT_TRUE(lw.get_ref().calls.empty());
    ASSERT_TRUE(lw.write_all(bytes("def\nxyz")).is_ok());
    EXPECT_EQ(lw.get_ref().calls, (std::vector<std::string>{"abcdef\n"}));
    EXPECT_EQ(str(lw.buffered().buffer()), "xyz");
}

// Unlike write_all(), write() sends "abc" first and the line in a call of its own. The result 7 is
// 4 bytes written plus 3 buffered.
TEST(LineWriter, WriteFlushesThenWritesTheLines) {
    zio::LineWriter<ScriptWriter> lw(ScriptWriter{});
    EXPECT_EQ(lw.write(bytes("abc")).value(), 3u);
    EXPECT_EQ(lw.write(bytes("def\nxyz")).value(), 7u);
    EXPECT_EQ(lw.get_ref().calls, (std::vector<std::string>{"abc", "def\n"}));
    EXPECT_EQ(str(lw.buffered().buffer()), "xyz");
}

TEST(LineWriter, LongWriteWithoutNewlineGoesStraightThrough) {
    zio::LineWriter<ScriptWriter> lw(ScriptWriter{});
    std::string big(3000, 'q');
    ASSERT_TRUE(lw.write_all(bytes(big)).is_ok());
    EXPECT_EQ(lw.get_ref().calls, (std::vector<std::string>{big}));
    EXPECT_TRUE(lw.buffered().buffer().is_empty());
}

TEST(LineWriter, CompletedLineIsFlushedBeforeMoreIsBuffered) {
    ScriptWriter w;
    // The inner writer takes "ab" of "ab\n". The missing "\n" is buffered and "cd" is not
    // accepted, so the result is 3: no text of the next line is taken while a line is unfinished.
    w.limit = 2;
    zio::LineWriter<ScriptWriter> lw(std::move(w));
    // Short inner write: the rest of the complete line is buffered.
    EXPECT_EQ(lw.write(bytes("ab\ncd")).value(), 3u);
    EXPECT_EQ(str(lw.buffered().buffer()), "\n");
    lw.get_mut().limit = SIZE_MAX;
    // "zz" has no newline, but the buffer ends in one, which marks a finished line still waiting.
    // That is sent first, and "zz" then goes into an empty buffer.
    EXPECT_EQ(lw.write(bytes("zz")).value(), 2u);
    EXPECT_EQ(lw.get_ref().calls, (std::vector<std::string>{"ab", "\n"}));
    EXPECT_EQ(str(lw.buffered().buffer()), "zz");
}

TEST(LineWriter, ShortLineWriteBuffersAtMostCapacityUpToANewline) {
    ScriptWriter w;
    w.limit = 1;
    zio::LineWriter<ScriptWriter> lw(4, std::move(w));
    // k = 9, f = 1, k - f = 8 > 4: the last newline in data[1..5] is at index 2.
    EXPECT_EQ(lw.write(bytes("ab\ncdefg\n")).value(), 3u);
    // The 2 bytes "b\n" are kept and 1 + 2 = 3 is returned, so the caller has to offer "cdefg\n"
    // again.
    EXPECT_EQ(str(lw.buffered().buffer()), "b\n");
}

TEST(LineWriter, InterruptedLineWriteIsReturned) {
    ScriptWriter w;
    w.errors = {EINTR};
    zio::LineWriter<ScriptWriter> lw(std::move(w));
    auto res = lw.write(bytes("a\n"));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(*res.error().raw_os_error(), EINTR);
    // write_all retries.
    lw.get_mut().errors = {EINTR};
    ASSERT_TRUE(lw.write_all(bytes("b\n")).is_ok());
    EXPECT_EQ(lw.get_ref().out, "b\n");
}

// The last slice with a newline is "c\nd". Slices up to and including it go out in one call, even
// the "d" after the newline; the later ones are buffered. The result is 5 + 2 = 7, and the empty
// slice adds nothing.
TEST(LineWriter, VectoredLinesAndTail) {
    zio::LineWriter<VectoredWriter> lw(VectoredWriter{});
    std::string a = "ab", b = "c\nd", c = "ef", e = "";
    zio::IoSlice list[] = {zio::IoSlice::new_(bytes(a)), zio::IoSlice::new_(bytes(b)),
                           zio::IoSlice::new_(bytes(e)), zio::IoSlice::new_(bytes(c))};
    EXPECT_EQ(lw.write_vectored(zelk::Slice<const zio::IoSlice>{list, 4}).value(), 7u);
    EXPECT_EQ(lw.get_ref().calls, (std::vector<std::string>{"abc\nd"}));
    EXPECT_EQ(str(lw.buffered().buffer()), "ef");
}

}  // namespace
