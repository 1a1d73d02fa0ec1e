// The fatal messages of the thread-local machinery, seen from outside.
#include <gtest/gtest.h>

#include <csignal>

#include "support/program.hpp"

namespace {

using zelk_test::run_program;

// The fixture interposes pthread key calls, which ThreadSanitizer's own
// start-up reaches before the fixture can forward them.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "fixture interposes pthread calls; not under TSan"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif

TEST(TlsAbort, FatalMessages) {
    SKIP_UNDER_TSAN();
    const struct {
        const char* mode;
        const char* err;
    } cases[] = {
        {"borrowed",
         "fatal runtime error: the System allocator may not use TLS with destructors, "
         "aborting\n"},
        {"no_keys", "fatal runtime error: out of TLS keys, aborting\n"},
        {"key_zero",
         "fatal runtime error: assertion failed: key as usize != KEY_SENTVAL, aborting\n"},
    };
    for (const auto& c : cases) {
        auto r = run_program("tls_abort", {.args = {c.mode}});
        EXPECT_EQ(r.signal, SIGABRT) << c.mode;
        EXPECT_EQ(r.err, c.err) << c.mode;
        EXPECT_EQ(r.out, "") << c.mode;
    }
}

TEST(TlsAbort, KeyZeroIsReplaced) {
    SKIP_UNDER_TSAN();
    auto r = run_program("tls_abort", {.args = {"key_zero_once"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "key set deleted0 1\n");
}

// A panic in a thread-local destructor is reported, then ends the process:
// nothing above the destructor can take it. The destructor that uses an
// already destroyed value through the panicking accessor is one such case.
TEST(TlsAbort, DestructorPanicIsReportedThenAborts) {
    SKIP_UNDER_TSAN();
    const struct {
        const char* mode;
        const char* message;
    } cases[] = {
        {"dtor_panics", "drop failed"},
        {"use_destroyed",
         "cannot access a Thread Local Storage value during or after destruction: AccessError"},
    };
    for (const auto& c : cases) {
        auto r = run_program("tls_abort", {.args = {c.mode}});
        EXPECT_EQ(r.signal, SIGABRT) << c.mode;
        EXPECT_EQ(r.out, "") << c.mode;
        std::string head = "\nthread '<unnamed>' (";
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        std::string tail = std::string(":\n") + c.message +
                           "\nnote: run with `ZELK_BACKTRACE=1` environment variable to display "
                           "a backtrace\nfatal runtime error: thread local panicked on drop, "
                           "aborting\n";
        ASSERT_GE(r.err.size(), tail.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
        EXPECT_NE(r.err.find("tls_abort.cpp:"), std::string::npos) << r.err;
    }
}

}  // namespace
