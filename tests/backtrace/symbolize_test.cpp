// Resolving addresses of fixture objects in every layout, through the
// conformance driver, against llvm-symbolizer's answers for the same
// addresses (written when the fixtures were built).
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/conform_support.hpp"
#include "backtrace/src/inflate.hpp"

namespace {

using conform_test::Batch;
using conform_test::hex;

std::string fixture(const std::string& name) {
    return zelk_test::binary_dir() + "/tests/backtrace/fixtures/" + name;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    if (!line.empty() && line.back() == '\t') out.push_back("");
    return out;
}

// Every address of a reference file, with the frames that `name` must give.
Batch reference_batch(const std::string& name, const std::string& reference = "") {
    Batch b;
    std::ifstream in(fixture(reference.empty() ? name : reference) + ".ref");
    std::string line;
    while (std::getline(in, line)) {
        auto f = split(line);
        std::string expected = "ok";
        for (size_t i = 1; i + 3 < f.size(); i += 4)
            expected += "\t" + hex(f[i]) + "\t" + hex(f[i + 1]) + "\t" + f[i + 2] + "\t" + f[i + 3];
        b.add("symbolize\t" + hex(fixture(name)) + "\t" + f[0], expected);
    }
    return b;
}

class Layout : public testing::TestWithParam<const char*> {};

TEST_P(Layout, FramesAgreeWithTheReference) {
    if (std::string(GetParam()).rfind("gz_zlib", 0) == 0 && !zelk::backtrace::inflate::available())
        GTEST_SKIP() << "zlib (libz.so.1) cannot be loaded here, as in a cross sysroot without it";
    Batch b = reference_batch(GetParam());
    ASSERT_GT(b.expected.size(), 20u) << "no reference answers for " << GetParam();
    conform_test::run_and_compare(b);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Layout,
                         testing::Values("dwarf5", "dwarf4", "dwarf4_strict", "symtab_only",
                                         "dynsym_only", "debuglink", "gz_zlib", "gz_zlib_gnu",
                                         "split5", "split4", "dwp4", "dwp5"));

// A FIFO at the path that a skeleton names for its .dwo is not opened for
// reading (which would block with the backtrace lock held): the lookup
// answers as if the file were missing, from the skeleton's line table and
// the symbol table.
TEST(Symbolize, FifoAtTheSplitFilePathIsSkipped) {
    std::string dwo = fixture("split_fifo.dwo");
    ::unlink(dwo.c_str());
    std::ifstream in(fixture("split5") + ".ref");
    std::string line, requests;
    size_t count = 0;
    while (std::getline(in, line)) {
        requests += "symbolize\t" + hex(fixture("split_fifo")) + "\t" + split(line)[0] + "\n";
        ++count;
    }
    ASSERT_GT(count, 20u);
    std::vector<std::string> without = conform_test::lines_of(conform_test::run(requests));
    // Without the split unit every address gets one frame: the symbol
    // table's name and the skeleton's line.
    ASSERT_EQ(without.size(), count);
    for (const std::string& r : without) {
        auto f = split(r);
        ASSERT_EQ(f.size(), 5u) << r;
        EXPECT_NE(f[1], "") << r;
        EXPECT_NE(f[2], "") << r;
    }
    ASSERT_EQ(::mkfifo(dwo.c_str(), 0600), 0) << strerror(errno);
    std::vector<std::string> with_fifo = conform_test::lines_of(conform_test::run(requests));
    ::unlink(dwo.c_str());
    EXPECT_EQ(with_fifo, without);
}

// The debug file in .debug below the object gives what the unstripped
// object gives.
TEST(Symbolize, DebugLinkIntoDotDebug) {
    conform_test::run_and_compare(reference_batch("debuglink_sub", "dwarf5"));
}

// After dwz the answers are those of the objects before it: names and
// strings come from the supplementary file.
TEST(Symbolize, DwzSupplementaryFile) {
    conform_test::run_and_compare(reference_batch("dwz_a", "dwarf4"));
    conform_test::run_and_compare(reference_batch("dwz_b", "dwarf4_strict"));
}

// zstd is not inflated: the debugging sections read as missing, and the
// symbol table answers.
TEST(Symbolize, ZstdSectionsReadAsMissing) {
    conform_test::run_and_compare(reference_batch("gz_zstd", "symtab_only"));
}

// A linked file whose checksum differs is not used: only the symbol table
// of the stripped object answers.
TEST(Symbolize, StaleDebugLinkIsIgnored) {
    conform_test::run_and_compare(reference_batch("debuglink_stale", "symtab_only"));
}

// Both levels of the inlined chain are seen, innermost first, somewhere in
// `outer`: the reference itself must show the layout the test is about.
TEST(Symbolize, InlinedTwoLevelsDeep) {
    std::ifstream in(fixture("dwarf5") + ".ref");
    std::string line;
    bool seen = false;
    while (std::getline(in, line)) {
        auto f = split(line);
        if (f.size() == 13 && f[1] == "leaf" && f[5] == "mid" && f[9] == "outer") seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST(Symbolize, UnknownAddressesAndFilesGiveNothing) {
    Batch b;
    b.add("symbolize\t" + hex(fixture("dwarf5")) + "\tffffffffff", "ok");
    b.add("symbolize\t" + hex("/nonexistent/file") + "\t1000", "ok");
    b.add("symbolize\t" + hex("/dev/null") + "\t1000", "ok");
    b.add("symbolize\t" + hex(fixture("inline.c")) + "\t0", "ok");
    b.add("symbolize\t" + hex(fixture("dwarf5")) + "\txyz", "bad\tinvalid address");
    b.add("symbolize\t" + hex(std::string("a\0b", 3)) + "\t0", "bad\tpath contains a NUL byte");
    conform_test::run_and_compare(b);
}

}  // namespace
