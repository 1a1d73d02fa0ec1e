// A panic that passes through the library's own frames runs their
// destructors: the standard-output lock is free again afterwards.
#include <gtest/gtest.h>

#include "support/program.hpp"

namespace {

TEST(PanicThroughPrint, ReleasesTheStdoutLock) {
    auto r = zelk_test::run_program("print_panic");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The partial line stays buffered and goes out with the next one.
    EXPECT_EQ(r.out, "partial from another thread\n");
    EXPECT_NE(r.err.find(") panicked at h.zk:1:2:\nshown\n"), std::string::npos) << r.err;
}

}  // namespace
