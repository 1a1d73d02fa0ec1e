// Whole-file writes and copies under injected faults: a failure is reported
// and never looks like success; a kernel copy that is refused falls back and
// still copies every byte; a short one is continued.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/program.hpp"

namespace {

struct Env {
    std::vector<std::string> vars;
    std::string shim;  // "faults" or "copy_faults"
};

std::string shim_path(const std::string& name) {
    return zelk_test::binary_dir() + "/tests/support/libzelk_" + name + ".so";
}

zelk_test::ProgramResult run(const std::vector<std::string>& args, const Env& env) {
    zelk_test::ProgramOptions o;
    o.args = args;
    // Under the emulator the preload must reach the emulated program only.
    const std::string preload =
        zelk_test::under_emulator() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=";
    for (const std::string& v : env.vars) {
        if (v.rfind("LD_PRELOAD=", 0) == 0)
            o.env.push_back(preload + v.substr(11));
        else
            o.env.push_back(v);
    }
    if (!env.shim.empty()) o.env.push_back(preload + shim_path(env.shim));
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return zelk_test::run_program("fs_faults", o);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FsFaults : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelk_test::temp_dir();
        src_ = dir_ + "/src";
        std::string data(100000, 0);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
        std::ofstream(src_, std::ios::binary) << data;
        data_ = data;
    }
    void TearDown() override {
        if (!dir_.empty()) (void)::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string dir_, src_, data_;
};

TEST_F(FsFaults, WriteReportsTheErrorAndRetriesInterrupts) {
    std::string dst = dir_ + "/dst";
    auto full =
        run({"write", dst, "10000"},
            {{"ZELK_FAULTS=enospc", "ZELK_FAULTS_FD=3", "ZELK_FAULTS_AFTER=4096"}, "faults"});
    EXPECT_EQ(full.out, "err StorageFull: No space left on device (os error 28)\n") << full.err;
    EXPECT_EQ(slurp(dst).size(), 4096u);  // what was written stays
    auto interrupted =
        run({"write", dst, "10000"}, {{"ZELK_FAULTS=eintr,short", "ZELK_FAULTS_FD=3"}, "faults"});
    EXPECT_EQ(interrupted.out, "ok 10000\n") << interrupted.err;
    EXPECT_EQ(slurp(dst).size(), 10000u);
}

struct FallbackCase {
    const char* cfr;
    const char* sendfile;
    const char* calls;  // what the shim counted
};

TEST_F(FsFaults, RefusedKernelCopiesFallBackAndCopyEverything) {
    const FallbackCase cases[] = {
        // Rejected before a byte moved: sendfile takes over.
        {"exdev", "", "copy_file_range calls 1, sendfile calls 2\n"},
        {"einval", "", "copy_file_range calls 1, sendfile calls 2\n"},
        {"ebadf", "", "copy_file_range calls 1, sendfile calls 2\n"},
        // Missing or filtered: the probe (a second call) says unavailable.
        {"enosys", "", "copy_file_range calls 2, sendfile calls 2\n"},
        {"eopnotsupp", "", "copy_file_range calls 2, sendfile calls 2\n"},
        // And sendfile refused too: the plain loop copies.
        {"eperm", "enosys", "copy_file_range calls 2, sendfile calls 1\n"},
        {"exdev", "einval", "copy_file_range calls 1, sendfile calls 1\n"},
        // Short copies are continued until the end (100000 / 4096 + the final 0).
        {"short", "", "copy_file_range calls 26, sendfile calls 0\n"},
    };
    for (const auto& c : cases) {
        std::string dst = dir_ + "/dst";
        std::vector<std::string> vars = {std::string("ZELK_CFR=") + c.cfr};
        if (*c.sendfile) vars.push_back(std::string("ZELK_SENDFILE=") + c.sendfile);
        auto r = run({"copy", src_, dst}, {vars, "copy_faults"});
        EXPECT_EQ(r.out, "ok 100000\n") << c.cfr << " " << c.sendfile << "\n" << r.err;
        EXPECT_EQ(r.err, c.calls) << c.cfr << " " << c.sendfile;
        EXPECT_TRUE(slurp(dst) == data_) << c.cfr << " " << c.sendfile;
    }
}

TEST_F(FsFaults, UnavailableCopyFileRangeIsRememberedForLaterCopies) {
    // The second copy makes no copy_file_range call at all.
    auto r = run({"copy", src_, dir_ + "/dst", "2"}, {{"ZELK_CFR=eperm"}, "copy_faults"});
    EXPECT_EQ(r.out, "ok 100000\nok 100000\n");
    EXPECT_EQ(r.err, "copy_file_range calls 2, sendfile calls 4\n");
}

TEST_F(FsFaults, CopyFailuresAreReported) {
    std::string dst = dir_ + "/dst";
    // The disk fills after some bytes went through the kernel copy.
    auto r = run({"copy", src_, dst}, {{"ZELK_CFR=enospc", "ZELK_CFR_AFTER=8192"}, "copy_faults"});
    EXPECT_EQ(r.out, "err StorageFull: No space left on device (os error 28)\n") << r.err;
    // The same in the plain loop (descriptor 4 is the destination).
    auto plain =
        run({"copy", src_, dst},
            {{"ZELK_CFR=eperm", "ZELK_SENDFILE=eperm", "ZELK_FAULTS=enospc", "ZELK_FAULTS_FD=4",
              "ZELK_FAULTS_AFTER=8192",
              "LD_PRELOAD=" + zelk_test::binary_dir() + "/tests/support/libzelk_faults.so:" +
                  zelk_test::binary_dir() + "/tests/support/libzelk_copy_faults.so"},
             ""});
    EXPECT_EQ(plain.out, "err StorageFull: No space left on device (os error 28)\n") << plain.err;
    // Interrupted reads and writes in the plain loop are retried.
    auto eintr =
        run({"copy", src_, dst},
            {{"ZELK_CFR=eperm", "ZELK_SENDFILE=eperm", "ZELK_FAULTS=eintr", "ZELK_FAULTS_FD=4",
              "LD_PRELOAD=" + zelk_test::binary_dir() + "/tests/support/libzelk_faults.so:" +
                  zelk_test::binary_dir() + "/tests/support/libzelk_copy_faults.so"},
             ""});
    EXPECT_EQ(eintr.out, "ok 100000\n") << eintr.err;
    EXPECT_TRUE(slurp(dst) == data_);
}

TEST_F(FsFaults, StatxRejectedFallsBackToStatOnce) {
    // The first query probes and marks statx unavailable (two calls); the
    // others go straight to stat. A missing file is still reported.
    for (const char* e : {"enosys", "eperm"}) {
        auto r = run({"meta", src_, "3"}, {{std::string("ZELK_STATX=") + e}, "copy_faults"});
        EXPECT_EQ(r.out, "ok 100000 no created\nok 100000 no created\nok 100000 no created\n") << e;
        EXPECT_EQ(r.err, "statx calls 2\n") << e;
        auto missing = run({"meta", dir_ + "/missing", "1"},
                           {{std::string("ZELK_STATX=") + e}, "copy_faults"});
        EXPECT_EQ(missing.out, "err NotFound: No such file or directory (os error 2)\n") << e;
    }
    // A file that is missing while statx works: no probe is needed to tell.
    auto fine = run({"meta", dir_ + "/missing", "2"}, {{"ZELK_STATX="}, "copy_faults"});
    EXPECT_EQ(fine.out,
              "err NotFound: No such file or directory (os error 2)\n"
              "err NotFound: No such file or directory (os error 2)\n");
}

}  // namespace
