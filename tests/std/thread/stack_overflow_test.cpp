// Stack-overflow detection, observed from outside the process.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/program.hpp"

namespace {

using zelk_test::ProgramOptions;
using zelk_test::ProgramResult;

// Under the sanitizers the sanitizer's own SIGSEGV handler would be there
// first, and the library rightly leaves it alone.
ProgramResult run(const std::vector<std::string>& args) {
    ProgramOptions o;
    o.args = args;
    o.env = {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:use_sigaltstack=0:detect_leaks=0"};
    return zelk_test::run_program("stack_overflow", o);
}

// "tid N\n" at the start of stdout.
std::string tid_of(const std::string& out) {
    EXPECT_EQ(out.rfind("tid ", 0), 0u) << out;
    return out.substr(4, out.find('\n') - 4);
}

struct OverflowCase {
    const char* mode;
    const char* name;  // as the report shows it
};

class Overflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(Overflow, ReportsNameAndOsIdThenAborts) {
    const OverflowCase& c = GetParam();
    ProgramResult r = run({c.mode});
    EXPECT_EQ(r.signal, SIGABRT) << r.err;
    std::string tid = tid_of(r.out);
    EXPECT_EQ(r.err, "\nthread '" + std::string(c.name) + "' (" + tid +
                         ") has overflowed its stack\n"
                         "fatal runtime error: stack overflow, aborting\n");
}

INSTANTIATE_TEST_SUITE_P(StackOverflow, Overflow,
                         ::testing::Values(OverflowCase{"main", "main"},
                                           OverflowCase{"worker", "worker"},
                                           OverflowCase{"guard_first_byte", "worker"},
                                           OverflowCase{"unnamed", "<unknown>"},
                                           // On an alternate stack an ended thread gave back.
                                           OverflowCase{"worker_after_others", "worker"},
                                           // The record keeps the whole name; the OS only 15 bytes.
                                           OverflowCase{"long_name", "a-rather-long-worker-name"}),
                         [](const auto& p) { return std::string(p.param.mode); });

// Faults that are not overflows, and signals sent by a process, go to the
// default action: death by SIGSEGV, nothing printed.
TEST(StackOverflow, OtherSegvsDieSilently) {
    for (const char* mode : {"null", "null_in_thread", "kill", "tgkill"}) {
        SCOPED_TRACE(mode);
        ProgramResult r = run({mode});
        EXPECT_EQ(r.signal, SIGSEGV);
        EXPECT_EQ(r.err, "");
    }
}

TEST(StackOverflow, AlternateStacksOnlyWhenTheHandlerIsOurs) {
    ProgramResult r = run({"altstacks"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "main yes\nthread yes\n");
    // Handlers installed before start-up stay, and nobody gets a stack.
    r = run({"altstacks", "own_handlers"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "main no\nthread no\n");
    // The program's own handler still sees its faults.
    r = run({"null", "own_handlers"});
    EXPECT_EQ(r.exit_code, 42) << r.err;
}

// Stacks that ended threads give back are reused, never shared by two live
// threads, and keep their size and guard page; a thread keeps its alternate
// stack through its thread-local destructors.
TEST(StackOverflow, AlternateStacksOfLiveThreadsAreDistinctAndGuarded) {
    ProgramResult r = run({"altstack_waves"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "distinct yes\nsize yes\nguard yes\nat exit enabled\n");
}

TEST(StackOverflow, MainAlternateStackReleasedOnlyByTheMainThread) {
    ProgramResult r = run({"exit_from_thread"});
    EXPECT_EQ(r.exit_code, 7) << r.err;
    EXPECT_EQ(r.out, "main altstack mapped\n");
    r = run({"cleanup_on_main"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "main altstack unmapped, disabled\n");
}

}  // namespace
