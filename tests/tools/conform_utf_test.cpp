// The driver's text operations fed with the known answers that
// tools/gen_utf_cases.py took from Python's codecs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/str/cases.hpp"
#include "conform_support.hpp"

namespace {

using conform_test::Batch;
using conform_test::run_and_compare;

TEST(ConformUtf8, ValidateAndLossyAgreeWithPython) {
    Batch b;
    for (const auto& row : utf_cases::load("utf8_cases.tsv")) {
        // The columns are read by index below, so a row of another shape must stop the test first.
        ASSERT_EQ(row.size(), 3u);
        // "<valid_up_to> <error_len>" becomes two fields.
        std::string strict = row[1] == "ok" ? "ok" : "err\t" + row[1];
        // A plain "ok" has no space and stays as it is; "3 1" ends as the fields 3 and 1 after
        // "err".
        if (size_t sp = strict.find(' '); sp != std::string::npos) strict[sp] = '\t';
        b.add("utf8.validate\t" + row[0], strict);
        b.add("utf8.lossy\t" + row[0], "ok\t" + row[2]);
    }
    // Two requests come from each row, so this demands more than 1000 rows; an empty or shortened
    // file can't pass unnoticed.
    ASSERT_GT(b.expected.size(), 2000u);
    run_and_compare(b);
}

TEST(ConformUtf16, DecodeAndLossyAgreeWithPython) {
    // The order matters: the comparison with "err 1" below is used as the index, so false picks
    // the first text and true the second.
    const std::string texts[] = {"invalid utf-16: lone surrogate found",
                                 "invalid utf-16: odd number of bytes"};
    Batch b;
    for (const auto& row : utf_cases::load("utf16_cases.tsv")) {
        ASSERT_EQ(row.size(), 4u);
        const std::string& strict = row[2];
        // The prefix "ok " is three characters long, and what follows it becomes the answer's
        // field.
        std::string expected = strict.rfind("ok ", 0) == 0 ? "ok\t" + strict.substr(3)
                                                           : "err\t" + texts[strict == "err 1"];
        b.add("utf16.decode\t" + row[0] + "\t" + row[1], expected);
        b.add("utf16.lossy\t" + row[0] + "\t" + row[1], "ok\t" + row[3]);
    }
    // With two requests per row, at least 501 rows must have been read.
    ASSERT_GT(b.expected.size(), 1000u);
    run_and_compare(b);
}

// The byte order is matched by case, so LE is refused. A single hexadecimal digit is half a byte
// and invalid, as are capitals such as XY.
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
