// Threads observed from outside the process: panic reports, the main thread's
// identity and name, a panic escaping a start routine.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/program.hpp"

namespace {

using zelk_test::ProgramResult;
using zelk_test::run_program;

// Takes the id from a first line "tid <id>". For "tid 1234\n" the newline is at 8, so 8 - 4 = 4
// characters are taken from position 4.
std::string tid_of(const std::string& out) {
    EXPECT_EQ(out.rfind("tid ", 0), 0u) << out;
    return out.substr(4, out.find('\n') - 4);
}

const char* const HINT =
    "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(ThreadReport, PanicNamesTheThreadAndReachesTheJoiner) {
    // Both modes must give the same report except for the name. A thread without one appears as
    // "<unnamed>".
    for (auto [mode, name] : {std::pair{"panic_named", "worker"}, {"panic_unnamed", "<unnamed>"}}) {
        SCOPED_TRACE(mode);
        ProgramResult r = run_program("thread_report", {.args = {mode}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string tid = tid_of(r.out);
        // The id printed on standard output has to reappear here. Comparing the whole text also
        // rules out a second report.
        EXPECT_EQ(r.err, "\nthread '" + std::string(name) + "' (" + tid +
                             ") panicked at src/worker.zk:4:7:\nworker failed\n" + HINT);
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
                  "joined with payload 'worker failed'\nmain panicking no\n");
    }
}

// The exact ids require that main takes the first one and that nothing else takes one before the
// child does.
TEST(ThreadReport, MainThreadIsOneAndNamedMain) {
    ProgramResult r = run_program("thread_report", {.args = {"main_identity"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "main id 1 name 'main'\nchild id 2 name none\n");
}

TEST(ThreadReport, MainPanicIsReportedAsMain) {
    ProgramResult r = run_program("thread_report", {.args = {"main_panics"}});
    // A panic in main ends the process with 101, whereas a joined worker's panic above leaves the
    // exit code at 0.
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "\nthread 'main' (" + tid_of(r.out) +
                         ") panicked at src/main.zk:2:3:\nmain failed\n" + HINT);
}

TEST(ThreadReport, PanicEscapingTheStartRoutineAborts) {
    ProgramResult r = run_program("thread_report", {.args = {"escape_start_routine"}});
    // The process must die by the signal, not exit with a panic's code.
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("escaped\n"), std::string::npos) << r.err;
    // The second panic of the thread prints the full backtrace between its
    // message and the abort line.
    size_t second = r.err.find("panic in a function that cannot unwind\nstack backtrace:\n");
    EXPECT_NE(second, std::string::npos) << r.err;
    // Searching from `second` enforces the order: the abort line has to follow the second panic's
    // message.
    EXPECT_NE(r.err.find("thread caused non-unwinding panic. aborting.\n", second),
              std::string::npos)
        << r.err;
    // Nothing after the escaped panic may run.
    EXPECT_EQ(r.out.find("not reached"), std::string::npos);
}

}  // namespace
