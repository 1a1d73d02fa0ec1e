// Running the conformance driver from a test as a child process, and
// comparing its answers line by line.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../../tools/conform/hex.hpp"
#include "support/program.hpp"

namespace conform_test {

inline zelk_test::ProgramResult run_conform(const zelk_test::ProgramOptions& opts) {
    return zelk_test::run_command({zelk_test::binary_dir() + "/tools/conform/zelk-conform"}, opts);
}

// The driver's output for `input`; it must exit 0 and write nothing to
// standard error.
inline std::string run(const std::string& input) {
    auto r = run_conform({.stdin_data = input});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
}

// Bytes as the driver writes them: lowercase hexadecimal.
inline std::string hex(const std::string& s) {
    std::string out(2 * s.size(), '\0');
    zelk::conform::hex::encode({reinterpret_cast<const zelk::u8*>(s.data()), s.size()}, out.data());
    return out;
}

inline std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Requests with the response each must get.
struct Batch {
    std::string input;
    std::vector<std::string> expected;
    void add(const std::string& request, const std::string& response) {
        input += request + "\n";
        expected.push_back(response);
    }
};

// Every response must match; the first 20 mismatches are shown.
inline void run_and_compare(const Batch& b) {
    auto r = run_conform({.stdin_data = b.input});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto got = lines_of(r.out);
    ASSERT_EQ(got.size(), b.expected.size());
    auto requests = lines_of(b.input);
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != b.expected[i] && ++wrong <= 20)
            ADD_FAILURE() << requests[i] << ": got " << got[i] << " want " << b.expected[i];
    EXPECT_EQ(wrong, 0);
}

}  // namespace conform_test
