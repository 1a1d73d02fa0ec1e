// The capability words from `getauxval` and from auxiliary-vector files.
#include "std_detect/src/detect/os/auxvec.hpp"

#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

namespace av = zelk::std_detect::detect::os::auxvec;
using av::AuxVec;
using Words = std::vector<std::uint64_t>;

std::string bytes_of(const Words& w, size_t extra = 0, const char* tail = "") {
    std::string s(w.size() * 8, '\0');
    if (!w.empty()) std::memcpy(s.data(), w.data(), s.size());
    return s + std::string(tail, extra);
}

zelk::Option<AuxVec> parse(const std::string& s) {
    return av::auxv_from_bytes(
        zelk::Slice<const zelk::u8>{reinterpret_cast<const zelk::u8*>(s.data()), s.size()});
}

TEST(Auxvec, FromBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool found;
        AuxVec want;
    };
    std::uint64_t partial = 0;
    std::memcpy(&partial, "\x01\x02\x03\x04", 4);
    const Case cases[] = {
        {"both", bytes_of({6, 4096, 16, 0xabc, 26, 0x5, 0, 0}), true, {0xabc, 0x5}},
        {"no AT_HWCAP2", bytes_of({16, 0xabc, 0, 0}), true, {0xabc, 0}},
        {"AT_HWCAP2 first", bytes_of({26, 7, 33, 1, 16, 9}), true, {9, 7}},
        {"no AT_HWCAP", bytes_of({26, 7, 6, 4096, 0, 0}), false, {}},
        {"after the end marker", bytes_of({6, 4096, 0, 0, 16, 1}), false, {}},
        {"empty", "", false, {}},
        // A partial last word reads as if zero-filled.
        {"partial value", bytes_of({26, 7, 16}, 4, "\x01\x02\x03\x04"), true, {partial, 7}},
        {"trailing bytes", bytes_of({16, 3}, 5, "\xff\xff\xff\xff\xff"), true, {3, 0}},
        // The zero-filled word after the last whole one serves as its value.
        {"key without value", bytes_of({26, 7, 16}), true, {0, 7}},
        {"last one wins", bytes_of({16, 1, 16, 2, 0, 0}), true, {2, 0}},
    };
    for (const Case& c : cases) {
        auto got = parse(c.bytes);
        ASSERT_EQ(got.is_some(), c.found) << c.name;
        if (c.found) {
            EXPECT_TRUE(*got == c.want) << c.name;
        }
    }
}

TEST(Auxvec, FromFiles) {
    EXPECT_TRUE(av::auxv_from_file("/nonexistent/auxv").is_none());
    EXPECT_TRUE(av::auxv_from_file("/").is_none());  // a directory: the read fails

    std::string dir = zelk_test::temp_dir();
    // Longer than one 4096-byte read, with the entry at the end.
    Words w;
    for (int i = 0; i < 700; ++i) w.insert(w.end(), {33, std::uint64_t(i)});
    w.insert(w.end(), {16, 0x1234, 26, 0x99, 0, 0});
    std::ofstream(dir + "/auxv", std::ios::binary) << bytes_of(w);
    auto got = av::auxv_from_file((dir + "/auxv").c_str());
    ASSERT_TRUE(got.is_some());
    EXPECT_TRUE(*got == (AuxVec{0x1234, 0x99}));
    std::filesystem::remove_all(dir);
}

// The kernel's (or emulator's) file, read here word by word.
TEST(Auxvec, ProcSelfAuxv) {
    std::ifstream in("/proc/self/auxv", std::ios::binary);
    std::uint64_t pair[2], hwcap = 0, hwcap2 = 0;
    while (in.read(reinterpret_cast<char*>(pair), sizeof pair) && pair[0] != 0) {
        if (pair[0] == 16) hwcap = pair[1];
        if (pair[0] == 26) hwcap2 = pair[1];
    }
    auto got = av::auxv_from_file("/proc/self/auxv");
    ASSERT_TRUE(got.is_some());
    EXPECT_EQ(got->at_hwcap, hwcap);
    EXPECT_EQ(got->at_hwcap2, hwcap2);
#if defined(__aarch64__)
    // x86-64's C library reports a hardware-capability word of its own.
    EXPECT_EQ(got->at_hwcap, getauxval(AT_HWCAP));
    EXPECT_EQ(got->at_hwcap2, getauxval(AT_HWCAP2));
#endif
}

TEST(Auxvec, ProcessWords) {
    auto got = av::auxv();
#if defined(__aarch64__)
    ASSERT_TRUE(got.is_some());
    EXPECT_EQ(got->at_hwcap, getauxval(AT_HWCAP));
    EXPECT_EQ(got->at_hwcap2, getauxval(AT_HWCAP2));
#else
    // Another architecture's words mean nothing to the AArch64 table.
    EXPECT_TRUE(got.is_none());
#endif
}

}  // namespace
