// Start-up and shut-down, observed from outside the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "std/src/process.hpp"
#include "std/src/sys/args/unix.hpp"
#include "support/program.hpp"

namespace {

using zelk_test::ProgramOptions;
using zelk_test::run_program;

// A path that cannot be opened gives an empty string rather than an error, so a missing report
// shows up in the callers as a failed comparison or search.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// GoogleTest finds PrintTo by argument-dependent lookup and prints the case's name in messages
// instead of a dump of the struct's bytes.
struct FdCase {
    const char* name;
    std::vector<int> closed;
    const char* fds;  // the expected fd0..fd2 and sharing lines
    friend void PrintTo(const FdCase& c, std::ostream* os) { *os << c.name; }
};

class StandardFds : public ::testing::TestWithParam<FdCase> {};

TEST_P(StandardFds, ReopenedOnDevNull) {
    const FdCase& c = GetParam();
    std::string dir = zelk_test::temp_dir();
    std::string report = dir + "/report";
    ProgramOptions o;
    // The second argument is the SIGPIPE policy, the value that SigpipePolicies varies; here it
    // stays at "0" so that only the closed descriptors differ between cases.
    o.args = {report, "0"};
    o.closed_fds = c.closed;
    auto r = run_program("startup_report", o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string got = read_file(report);
    // The descriptor and sharing lines come before the first "sigpipe". Without that word find
    // returns npos, substr keeps the whole report, and the comparison covers all of it.
    EXPECT_EQ(got.substr(0, got.find("sigpipe")), c.fds);
    // POSIX hands out the lowest free descriptor, so 3 is expected in every case: 0 to 2 must
    // already be occupied, including those that began closed.
    EXPECT_NE(got.find("opened 3\n"), std::string::npos) << got;
    ::unlink(report.c_str());
    ::rmdir(dir.c_str());
}

// With all three closed, one open and two dups share one description; the
// reopened descriptors are standard streams, so children inherit them.
INSTANTIATE_TEST_SUITE_P(
    Startup, StandardFds,
    ::testing::Values(
        FdCase{"none_closed",
               {},
               "fd0 other inherit rdonly\nfd1 other inherit wronly\nfd2 other inherit wronly\n"
               "shared01 no\nshared02 no\n"},
        FdCase{"stdout_closed",
               {1},
               "fd0 other inherit rdonly\nfd1 null inherit rdwr\nfd2 other inherit wronly\n"
               "shared01 no\nshared02 no\n"},
        FdCase{"stdin_and_stderr_closed",
               {0, 2},
               "fd0 null inherit rdwr\nfd1 other inherit wronly\nfd2 null inherit rdwr\n"
               "shared01 no\nshared02 yes\n"},
        FdCase{"all_closed",
               {0, 1, 2},
               "fd0 null inherit rdwr\nfd1 null inherit rdwr\nfd2 null inherit rdwr\n"
               "shared01 yes\nshared02 yes\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// One run: the policy argument, the SIGPIPE disposition the child is given, and the report text
// expected from "sigpipe" up to "main_thread".
struct SigpipeCase {
    const char* policy;
    void (*inherited)(int);
    const char* expect;
};

TEST(Startup, SigpipePolicies) {
    // Policies 0 and 1 run under both dispositions: 0 ends ignored either way, while 1 keeps what
    // was inherited. Policies 2 and 3 start from the opposite of their result, so the change is
    // visible.
    const SigpipeCase cases[] = {
        {"0", SIG_DFL, "sigpipe ign\nexplicit 0\n"}, {"0", SIG_IGN, "sigpipe ign\nexplicit 0\n"},
        {"1", SIG_IGN, "sigpipe ign\nexplicit 1\n"}, {"1", SIG_DFL, "sigpipe dfl\nexplicit 1\n"},
        {"2", SIG_DFL, "sigpipe ign\nexplicit 1\n"}, {"3", SIG_IGN, "sigpipe dfl\nexplicit 1\n"},
    };
    std::string dir = zelk_test::temp_dir();
    std::string report = dir + "/report";
    for (const auto& c : cases) {
        ProgramOptions o;
        o.args = {report, c.policy};
        o.sigpipe = c.inherited;
        auto r = run_program("startup_report", o);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string got = read_file(report);
        auto at = got.find("sigpipe");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(got.substr(at, got.find("main_thread") - at), c.expect)
            << "policy " << c.policy << " inherited " << (c.inherited == SIG_IGN ? "ign" : "dfl");
        EXPECT_NE(got.find("main_thread current\nargs stored\n"), std::string::npos) << got;
    }
    ::unlink(report.c_str());
    ::rmdir(dir.c_str());
}

TEST(Startup, UnknownSigpipePolicyPanics) {
    ProgramOptions o;
    o.args = {"/nonexistent/report", "7"};
    auto r = run_program("startup_report", o);
    EXPECT_EQ(r.signal, SIGABRT);
    // The hook's report (with the OS thread id), then start-up's own verdict.
    const std::string head = "\nthread 'main' (";
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix check.
    ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    // The thread id differs from run to run, so the exact comparison starts at the parenthesis
    // that closes it.
    size_t close = r.err.find(')');
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(r.err.substr(close),
              ") panicked at library/std/src/sys/pal/unix/mod:175:22:\n"
              "internal error: entered unreachable code\n"
              "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n"
              "fatal runtime error: initialization or cleanup bug, aborting\n");
}

TEST(Startup, ExitCodeIsMainsResult) {
    const struct {
        const char* ret;
        const char* printed;
        // The parent sees only the low eight bits of the result, so -1 arrives as 255.
        int status;
    } cases[] = {{"0", "returned 0\n", 0}, {"3", "returned 3\n", 3}, {"-1", "returned -1\n", 255}};
    for (const auto& c : cases) {
        auto r = run_program("exit_code", {.args = {c.ret}});
        EXPECT_EQ(r.out, c.printed);
        EXPECT_EQ(r.exit_code, c.status) << c.ret;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Exit, TwoThreadsRunCExitOnce) {
    // One run may not hit the interesting interleaving, so the race is repeated. Either thread may
    // win, hence two accepted exit codes, but the handler's line must appear exactly once.
    for (int i = 0; i < 20; ++i) {
        auto r = run_program("exit_race", {.args = {"race"}});
        EXPECT_EQ(r.out, "atexit\n");
        EXPECT_TRUE(r.exit_code == 10 || r.exit_code == 11) << r.exit_code << " " << r.signal;
    }
}

TEST(Exit, ReentrantExitAborts) {
    auto r = run_program("exit_race", {.args = {"reentrant"}});
    EXPECT_EQ(r.out, "atexit\n");
    // The handler's output still arrives once before the nested call ends the process by signal
    // instead of an exit code.
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("std::process::exit called re-entrantly\n"), std::string::npos) << r.err;
}

TEST(Process, IdIsPid) { EXPECT_EQ(zelk::std::process::id(), static_cast<uint32_t>(::getpid())); }

// The load-time capture saw this very process's arguments.
TEST(Args, CapturedAtLoadTime) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> want;
    // Arguments are separated by NUL, and the last one needs its terminator too. For "a\0bc\0", at
    // goes 0, 2, 5: it yields "a" and "bc", then stops at the size, 5. An empty argument is kept
    // as an empty string.
    for (size_t at = 0; at < cmdline.size();) {
        size_t end = cmdline.find('\0', at);
        want.push_back(cmdline.substr(at, end - at));
        at = end + 1;
    }
    namespace args = zelk::std::sys::args::unix::imp;
    // The kernel's list still includes flags GoogleTest has consumed, so the captured count must
    // be the one from before that removal.
    ASSERT_EQ(args::ARG_COUNT.load(), static_cast<long>(want.size()));
    const char* const* argv = args::ARG_VECTOR.load();
    ASSERT_NE(argv, nullptr);
    // GoogleTest removes the flags it consumed from argv, so later entries
    // may be moved up or nulled; the program name stays.
    EXPECT_EQ(want[0], argv[0]);
}

}  // namespace
