// Standard streams seen from outside: fixture processes and what reaches
// their descriptors.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

using zelk_test::ProgramOptions;
using zelk_test::run_program;

// Runs the io_stdio fixture in a child process and checks its exit code and the exact bytes it
// leaves on its streams. The mode goes in front of any other arguments and selects the scenario;
// the options set up stdin data, closed descriptors or signal handling before the start. Where
// buffered prints and raw writes are mixed, their order in the output shows when the buffer was
// flushed.
zelk_test::ProgramResult run(const char* mode, ProgramOptions o = {}) {
    o.args.insert(o.args.begin(), mode);
    return run_program("io_stdio", o);
}

TEST(Stdout, PartialLineIsFlushedByTheExitCleanup) {
    auto r = run("partial");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "line\npartial 7");
}

TEST(Stdout, UnbufferedAfterTheCleanup) {
    // An exit handler's print is written before its raw write that follows.
    auto r = run("after_cleanup");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "main\nAR");
}

TEST(Stdout, UnbufferedAfterTheCleanupEvenWhenTheWriterPanicked) {
    // The panicked writer's bytes are not flushed; its replacement writes
    // the exit handler's partial line before the raw write that follows.
    auto r = run("panicked_writer");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "tail;raw");
    EXPECT_NE(r.err.find("write panicked"), std::string::npos) << r.err;
}

TEST(Stdout, PartialLineWaitsForItsNewline) {
    auto r = run("buffered_until_newline");
    // The first raw write overtakes the held text, which comes out only once its newline arrives,
    // ahead of the second raw write.
    EXPECT_EQ(r.out, "raw;held line\nraw2;");
}

TEST(Stdout, ClosedDescriptorIsASilentSink) {
    // With descriptor 1 closed, the fixture can report its flush result only on stderr.
    auto r = run("closed", {.closed_fds = {1}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "flush ok: true\n");
}

TEST(Stdout, PrintingFromInsideAPrint) {
    auto r = run("nested");
    // A clean exit also shows that the inner print neither deadlocks nor panics on the stream
    // already in use.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "<inner+>\n");
}

TEST(Stdout, BrokenPipePanicsWithTheStreamAndTheError) {
    // SIGPIPE has to be ignored, since its default action would kill the process before the write
    // could return the error.
    auto r = run("broken_pipe", {.sigpipe = SIG_IGN, .no_stdout_reader = true});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("panicked at library/std/src/io/stdio:1166:9:\n"
                         "failed printing to stdout: Broken pipe (os error 32)\n"),
              std::string::npos)
        << r.err;
}

TEST(Stdout, PrintsFromRacingThreadsStayWhole) {
    auto r = run("threads");
    ASSERT_EQ(r.exit_code, 0);
    // Holds the number expected next from each of the four threads. Lines of different threads may
    // interleave freely, but within a thread a gap, repeat or swap fails.
    std::vector<int> next(4, 0);
    size_t at = 0;
    int lines = 0;
    while (at < r.out.size()) {
        size_t nl = r.out.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        std::string line = r.out.substr(at, nl - at);
        int t = -1, i = -1;
        char rest[32] = {};
        // The width 31 leaves room for the terminating null in rest.
        ASSERT_EQ(sscanf(line.c_str(), "T%d %d %31s", &t, &i, rest), 3) << line;
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        // Per thread, in order and complete.
        EXPECT_EQ(i, next[t]++) << line;
        EXPECT_STREQ(rest, "payload-payload");
        at = nl + 1;
        ++lines;
    }
    // The per-thread check can't notice lines missing at the end of a thread's run, so the total
    // is checked too.
    EXPECT_EQ(lines, 8000);
}

TEST(Stderr, UnbufferedAndUnlabelled) {
    auto r = run("stderr");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "to stderr -5\nno newline;raw");
}

TEST(Stdin, LinesThenEndOfStream) {
    auto r = run("stdin_lines", {.stdin_data = "ab\ncd"});
    EXPECT_EQ(r.exit_code, 0);
    // Each count includes the newline, so "ab" gives 3 and the unterminated "cd" gives 2. The 0
    // marks the end, after which an exact read fails and a read to the end adds nothing.
    EXPECT_EQ(r.out,
              "3:ab\n|2:cd|0:|\n"
              "exact: Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }\n"
              "to_end: 0\n");
}

TEST(Stdin, LinesWithoutTheirEndings) {
    auto r = run("stdin_iter", {.stdin_data = "a\r\nb\n\nlast"});
    EXPECT_EQ(r.exit_code, 0);
    // Both "\r\n" and "\n" are removed, the empty line is kept, and the last line counts without a
    // newline.
    EXPECT_EQ(r.out, "[a][b][][last]");
}

TEST(Stdin, ClosedDescriptorIsAnEmptySource) {
    auto r = run("stdin_lines", {.closed_fds = {0}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "0:|\n"
              "exact: Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" }\n"
              "to_end: 0\n");
}

TEST(Stdin, ReadToStringAppendsOnlyValidText) {
    auto bad = run("stdin_string", {.stdin_data = "x\xff"});
    EXPECT_EQ(bad.out, "error stream did not contain valid UTF-8 [pre:]\n");
    auto good = run("stdin_string", {.stdin_data = "xy\xc3\xa9"});
    // The result counts bytes, not characters: x, y and the two bytes of the accented letter make
    // 4.
    EXPECT_EQ(good.out, "4 [pre:xy\xc3\xa9]\n");
}

TEST(Stdout, LockLeakedByAnotherThreadDoesNotBlockExit) {
    auto r = run("leaked_lock");
    EXPECT_EQ(r.exit_code, 0);
    // The cleanup gave up on the lock, so the partial line stayed in the buffer.
    EXPECT_EQ(r.out, "");
}

TEST(Stdout, TakeFdFlushesAndLeavesDevNullBehind) {
    auto r = run("take_fd");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "before\npmoved\nback\n");
}

TEST(Handles, DebugForms) {
    EXPECT_EQ(run("debug_handles").out, "Stdin { .. } Stdout { .. } Stderr { .. }\n");
}

}  // namespace
