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
        {"guard", "fatal runtime error: thread local panicked on drop, aborting\n"},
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

// A destructor that uses an already destroyed thread-local through the
// panicking accessor panics at thread exit. The panic is reported and the
// process aborts; nothing of the destroyed value is printed.
TEST(TlsAbort, DestructorUsingDestroyedValuePanics) {
    SKIP_UNDER_TSAN();
    auto r = run_program("tls_abort", {.args = {"use_destroyed"}});
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\nthread '<unnamed>' ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tls_abort.cpp:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":\ncannot access a Thread Local Storage value during or after "
                         "destruction: AccessError\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
