// Writers under injected faults (EINTR, 1-byte writes, EAGAIN, ENOSPC,
// EBADF): every byte arrives exactly once and in order, or the error is
// reported after exactly the bytes that were accepted.
#include <gtest/gtest.h>

#include <string>

#include "support/program.hpp"

namespace {

using zelk_test::ProgramOptions;

// The fixture's stream, built independently here.
std::string pattern() {
    std::string s;
    for (int i = 0; i < 400; ++i) {
        s += "line " + std::to_string(i) + " ";
        for (int k = 0; k < i % 37; ++k) s += static_cast<char>('a' + k % 26);
        s += '\n';
    }
    return s;
}

zelk_test::ProgramResult run(const std::string& mode, const std::string& faults,
                             const std::string& after = "") {
    ProgramOptions o;
    o.args = {mode};
    std::string shim = zelk_test::binary_dir() + "/tests/support/libzelk_faults.so";
    // Under the emulator the variable must reach the emulated program only.
    o.env.push_back((zelk_test::under_emulator() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") +
                    shim);
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    o.env.push_back("ZELK_FAULTS=" + faults);
    if (!after.empty()) o.env.push_back("ZELK_FAULTS_AFTER=" + after);
    return zelk_test::run_program("io_faults", o);
}

const char* const WRITERS[] = {"write_all", "bufwriter", "print", "vectored"};

TEST(Faults, InterruptsAndOneByteWritesLoseAndRepeatNothing) {
    const std::string want = pattern();
    for (const char* mode : WRITERS) {
        for (const char* faults : {"eintr", "short", "eintr,short"}) {
            auto r = run(mode, faults);
            EXPECT_EQ(r.exit_code, 0) << mode << " " << faults << ": " << r.err;
            EXPECT_TRUE(r.out == want)
                << mode << " " << faults << ": got " << r.out.size() << " bytes of " << want.size();
        }
    }
}

TEST(Faults, FullDeviceAndWouldBlockReportTheErrorAfterTheAcceptedBytes) {
    const std::string want = pattern();
    struct Case {
        const char* faults;
        const char* text;
    };
    for (const char* mode : {"write_all", "bufwriter", "vectored"}) {
        for (Case c : {Case{"enospc", "No space left on device (os error 28)"},
                       Case{"eagain", "Resource temporarily unavailable (os error 11)"},
                       Case{"enospc,eintr,short", "No space left on device (os error 28)"}}) {
            auto r = run(mode, c.faults, "1000");
            EXPECT_EQ(r.exit_code, 3) << mode << " " << c.faults;
            EXPECT_EQ(r.err, std::string("error: ") + c.text + "\n") << mode << " " << c.faults;
            EXPECT_EQ(r.out, want.substr(0, 1000)) << mode << " " << c.faults;
        }
    }
}

TEST(Faults, PrintPanicsWithTheStreamAndTheError) {
    const std::string want = pattern();
    auto r = run("print", "enospc", "1000");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("failed printing to stdout: No space left on device (os error 28)\n"),
              std::string::npos)
        << r.err;
    // Whole lines went out until the device filled up; nothing was repeated.
    EXPECT_EQ(r.out, want.substr(0, 1000));
}

TEST(Faults, ClosedDescriptorIsSilentOnlyForTheStandardStreams) {
    // The standard stream drops everything without an error.
    auto p = run("print", "ebadf");
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    // A plain descriptor reports it.
    auto w = run("write_all", "ebadf");
    EXPECT_EQ(w.exit_code, 3);
    EXPECT_EQ(w.err, "error: Bad file descriptor (os error 9)\n");
}

}  // namespace
