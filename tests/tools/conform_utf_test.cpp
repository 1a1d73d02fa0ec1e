// The driver's text operations fed with the known answers that
// tools/gen_utf_cases.py took from Python's codecs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../core/str/cases.hpp"
#include "support/program.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

struct Batch {
    std::string input;
    std::vector<std::string> expected;
    void add(const std::string& request, const std::string& response) {
        input += request + "\n";
        expected.push_back(response);
    }
};

void run_and_compare(const Batch& b) {
    auto r = zelk_test::run_command({zelk_test::binary_dir() + "/tools/conform/zelk-conform"},
                                    {.stdin_data = b.input});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto got = lines_of(r.out);
    ASSERT_EQ(got.size(), b.expected.size());
    auto requests = lines_of(b.input);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], b.expected[i]) << requests[i];
}

TEST(ConformUtf8, ValidateAndLossyAgreeWithPython) {
    Batch b;
    for (const auto& row : utf_cases::load("utf8_cases.tsv")) {
        ASSERT_EQ(row.size(), 3u);
        // "<valid_up_to> <error_len>" becomes two fields.
        std::string strict = row[1] == "ok" ? "ok" : "err\t" + row[1];
        if (size_t sp = strict.find(' '); sp != std::string::npos) strict[sp] = '\t';
        b.add("utf8.validate\t" + row[0], strict);
        b.add("utf8.lossy\t" + row[0], "ok\t" + row[2]);
    }
    ASSERT_GT(b.expected.size(), 2000u);
    run_and_compare(b);
}

TEST(ConformUtf16, DecodeAndLossyAgreeWithPython) {
    const std::string texts[] = {"invalid utf-16: lone surrogate found",
                                 "invalid utf-16: odd number of bytes"};
    Batch b;
    for (const auto& row : utf_cases::load("utf16_cases.tsv")) {
        ASSERT_EQ(row.size(), 4u);
        const std::string& strict = row[2];
        std::string expected = strict.rfind("ok ", 0) == 0 ? "ok\t" + strict.substr(3)
                                                           : "err\t" + texts[strict == "err 1"];
        b.add("utf16.decode\t" + row[0] + "\t" + row[1], expected);
        b.add("utf16.lossy\t" + row[0] + "\t" + row[1], "ok\t" + row[3]);
    }
    ASSERT_GT(b.expected.size(), 1000u);
    run_and_compare(b);
}

TEST(ConformUtf, MalformedArgumentsAreBad) {
    Batch b;
    b.add("utf8.validate\t6", "bad\tinvalid hex");
    b.add("utf8.lossy\tXY", "bad\tinvalid hex");
    b.add("utf8.validate", "bad\twrong number of arguments");
    b.add("utf16.decode\tLE\t6100", "bad\tbyte order is not le or be");
    b.add("utf16.lossy\tle", "bad\twrong number of arguments");
    b.add("utf16.lossy\tbe\t0", "bad\tinvalid hex");
    run_and_compare(b);
}

}  // namespace
