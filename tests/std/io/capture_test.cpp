// Output capture: what goes into a thread's capture buffer and what still
// reaches the real streams, the panic report's destination, the slot's
// reference counting, and the cases after the thread's local data is gone.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "std/src/io/stdio.hpp"
#include "std/src/panic.hpp"
#include "support/panic.hpp"
#include "support/program.hpp"

namespace {

namespace zio = zelk::std::io;
namespace stdio = zelk::std::io::stdio;
using stdio::LocalStream;
using zelk::None;
using zelk::Some;
using zelk::core::fmt::format_args;

std::string contents(const LocalStream& c) {
    auto g = c->lock();
    auto guard = g.is_ok() ? std::move(g.value()) : std::move(g.error()).into_inner();
    return std::string(reinterpret_cast<const char*>(guard->as_ptr()), guard->len());
}

// The OS thread ids of panic reports ("thread 'x' (1234) panicked") as TID.
std::string without_tids(std::string s) {
    for (size_t at = s.find("' ("); at != std::string::npos; at = s.find("' (", at + 1)) {
        size_t digits = at + 3, end = digits;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        if (end > digits && end < s.size() && s[end] == ')') s.replace(digits, end - digits, "TID");
    }
    return s;
}

const char* const NOTE =
    "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n";

zelk_test::ProgramResult run(const char* mode) {
    zelk_test::ProgramOptions o;
    o.args.push_back(mode);
    return zelk_test::run_program("capture", o);
}

// ---- Whole processes: what reaches descriptors 1 and 2 ----

TEST(CaptureProgram, PrintAndEprintGoToTheBuffer) {
    auto r = run("print_and_eprint");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "real\ncaptured:[out 1\nerr 2\n]");
    EXPECT_EQ(r.err, "");
}

TEST(CaptureProgram, PrintFromInsideTheFormattingGoesToTheRealStream) {
    // The inner text waits in standard output's line buffer until the exit.
    auto r = run("nested");
    EXPECT_EQ(r.out, "captured:[<+>\n]inner;");
}

TEST(CaptureProgram, OtherThreadsPrintToTheRealStream) {
    auto r = run("other_thread");
    EXPECT_EQ(r.out, "from thread\ncaptured:[main\n]");
}

TEST(CaptureProgram, PanicReportGoesToTheCaptureNotToStandardError) {
    auto r = run("panic_report");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_tids(r.out), "captured:[\nthread 'main' (TID) panicked at f.z:1:2:\nboom\n" +
                                       std::string(NOTE) + "after\n]");
}

TEST(CaptureProgram, PanicReportOfAnUnnamedThread) {
    auto r = run("panic_report_thread");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_tids(r.out),
              "captured:[\nthread '<unnamed>' (TID) panicked at t.z:3:4:\nin thread\n" +
                  std::string(NOTE) + "]");
}

TEST(CaptureProgram, AfterTheSlotIsDestroyed) {
    // A print goes to the real stream, the fallible install reports the
    // access error, the panicking one panics (its report on descriptor 2),
    // and the slot's reference was released.
    auto r = run("after_slot_destroyed");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "late print\ntry: AccessError\nset: panicked\nrefs: 1\n"
              "captured:[captured print\n]");
    EXPECT_NE(r.err.find("panicked at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\ncannot access a Thread Local Storage value during or after "
                         "destruction: AccessError\n"),
              std::string::npos)
        << r.err;
}

// ---- In process: the slot and the buffer ----

// Every test leaves the thread without a capture.
class Capture : public ::testing::Test {
protected:
    void TearDown() override { (void)stdio::set_output_capture(None); }
};

TEST_F(Capture, InstallReturnsThePreviousCaptureAndHoldsOneReference) {
    LocalStream a = LocalStream::make();
    LocalStream b = LocalStream::make();
    EXPECT_TRUE(stdio::set_output_capture(Some(a)).is_none());
    EXPECT_EQ(LocalStream::strong_count(a), 2u);
    auto prev = stdio::set_output_capture(Some(b));
    ASSERT_TRUE(prev.is_some());
    EXPECT_TRUE(LocalStream::ptr_eq(*prev, a));
    prev = None;
    EXPECT_EQ(LocalStream::strong_count(a), 1u);
    auto back = stdio::try_set_output_capture(None);
    ASSERT_TRUE(back.is_ok());
    ASSERT_TRUE(back.value().is_some());
    EXPECT_TRUE(LocalStream::ptr_eq(*back.value(), b));
    EXPECT_FALSE(stdio::print_to_buffer_if_capture_used(format_args<"x">()));
}

TEST_F(Capture, PoisonedBufferIsUsedAnyway) {
    LocalStream c = LocalStream::make();
    (void)stdio::set_output_capture(Some(c));
    zio::_print(format_args<"a">());
    EXPECT_EQ(zelk_test::panic_message([&] {
                  auto g = c->lock();
                  zelk::core::panicking::panic("poison it");
              }),
              "poison it");
    ASSERT_TRUE(c->is_poisoned());
    zio::_print(format_args<"b{}">(1));
    EXPECT_EQ(contents(c), "ab1");
}

// Installs another capture while it is being formatted into the first.
struct Refill {
    LocalStream* other;
};
zelk::core::fmt::Result fmt_display(const Refill& r, zelk::core::fmt::Formatter& f) {
    EXPECT_TRUE(stdio::set_output_capture(Some(*r.other)).is_none());  // the slot is empty now
    return f.write_str("[refill]");
}

TEST_F(Capture, CaptureInstalledDuringThePrintGivesWayToTheOneBeingUsed) {
    LocalStream c = LocalStream::make();
    LocalStream other = LocalStream::make();
    (void)stdio::set_output_capture(Some(c));
    Refill r{&other};
    zio::_print(format_args<"{}">(r));
    EXPECT_EQ(LocalStream::strong_count(other), 1u);  // dropped when the print ended
    EXPECT_EQ(contents(c), "[refill]");
    EXPECT_EQ(contents(other), "");
    auto now = stdio::set_output_capture(None);
    ASSERT_TRUE(now.is_some());
    EXPECT_TRUE(LocalStream::ptr_eq(*now, c));
}

struct Panics {};
zelk::core::fmt::Result fmt_display(const Panics&, zelk::core::fmt::Formatter&) {
    zelk::core::panicking::panic("display failed");
}

TEST_F(Capture, PanicInsideTheFormattingKeepsTheCaptureInstalled) {
    LocalStream c = LocalStream::make();
    (void)stdio::set_output_capture(Some(c));
    EXPECT_EQ(zelk_test::panic_message([] { zio::_print(format_args<"x{}y">(Panics{})); }),
              "display failed");
    EXPECT_TRUE(c->is_poisoned());  // the panic began while the buffer was locked
    zio::_print(format_args<"after">());
    EXPECT_EQ(contents(c), "xafter");
    EXPECT_EQ(LocalStream::strong_count(c), 2u);
}

TEST_F(Capture, CapturesAreSeparatePerThread) {
    LocalStream mine = LocalStream::make();
    LocalStream theirs = LocalStream::make();
    (void)stdio::set_output_capture(Some(mine));
    std::thread([&] {
        EXPECT_TRUE(stdio::set_output_capture(Some(theirs)).is_none());
        zio::_print(format_args<"theirs">());
    }).join();
    zio::_eprint(format_args<"mine">());
    EXPECT_EQ(contents(mine), "mine");
    EXPECT_EQ(contents(theirs), "theirs");
    EXPECT_EQ(LocalStream::strong_count(theirs), 1u);  // released with the thread's slot
}

TEST_F(Capture, DefaultHookWritesIntoTheCaptureAndPutsItBack) {
    LocalStream c = LocalStream::make();
    (void)stdio::set_output_capture(Some(c));
    auto r = zelk::std::panic::catch_unwind([] {
        zelk::core::panicking::panic("reported", zelk::core::panic::Location{"h.z", 5, 6});
    });
    ASSERT_TRUE(r.is_err());
    std::string got = contents(c);
    EXPECT_EQ(without_tids(got).rfind("\nthread '", 0), 0u) << got;
    EXPECT_NE(without_tids(got).find("' (TID) panicked at h.z:5:6:\nreported\n"), std::string::npos)
        << got;
    auto back = stdio::set_output_capture(None);
    ASSERT_TRUE(back.is_some());
    EXPECT_TRUE(LocalStream::ptr_eq(*back, c));
}

}  // namespace
