// The out-of-memory path, as a whole process sees it.
#include <gtest/gtest.h>

#include <csignal>

#include "support/program.hpp"

namespace {

// The sanitizer allocator announces each refused request itself; that line is
// not the library's.
std::string without_sanitizer_warnings(std::string err) {
    // A pass removes one line, from its "==" up to and including the newline, and searches again
    // from the start. The loop ends when the line found lacks the allocation warning, so other
    // sanitizer reports stay in the text and fail the comparison.
    for (size_t at; (at = err.find("==")) != std::string::npos;) {
        size_t warn = err.find("Sanitizer failed to allocate", at);
        size_t end = err.find('\n', at);
        if (warn == std::string::npos || end == std::string::npos || warn > end) break;
        err.erase(at, end + 1 - at);
    }
    return err;
}

const char NOTE[] =
    "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(OutOfMemory, Scenarios) {
    // The stderr text is compared whole, so an extra or missing line fails. The size in the "real"
    // rows is 2^62 bytes, more than an allocator can supply, so the request fails without being
    // faked.
    const struct {
        const char* mode;
        std::string err;
    } cases[] = {
        {"first", std::string("memory allocation of 1024 bytes failed\n") + NOTE},
        {"twice", std::string("memory allocation of 1024 bytes failed\n") + NOTE +
                      "memory allocation of 2048 bytes failed\n"
                      "skipping backtrace printing to avoid potential recursion\n"},
        {"hook", "hook saw 1024\n"},
        {"real", std::string("memory allocation of 4611686018427387904 bytes failed\n") + NOTE},
        {"real_aligned",
         std::string("memory allocation of 4611686018427387904 bytes failed\n") + NOTE},
    };
    for (const auto& c : cases) {
        // Sanitizer allocators report huge requests themselves unless told to fail them.
        auto r =
            zelk_test::run_program("oom", {.args = {c.mode},
                                           .env = {"ASAN_OPTIONS=allocator_may_return_null=1",
                                                   "TSAN_OPTIONS=allocator_may_return_null=1"}});
        // The process has to end through abort, which shows up as a signal and not as an exit
        // status.
        EXPECT_EQ(r.signal, SIGABRT) << c.mode;
        EXPECT_EQ(without_sanitizer_warnings(r.err), c.err) << c.mode;
        EXPECT_EQ(r.out, "") << c.mode;
    }
}

TEST(OutOfMemory, HeapLayerHandlerPanicsWithoutUnwinding) {
    auto r = zelk_test::run_program("oom", {.args = {"rdl"}});
    EXPECT_EQ(r.signal, SIGABRT);
    // The panic location between these two pieces varies, so the text is matched in parts: the
    // words before it, then the colon and newline that close it.
    EXPECT_NE(r.err.find("panicked at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":\nmemory allocation of 1024 bytes failed\n"), std::string::npos)
        << r.err;
}

}  // namespace
