// The driver's escape operations fed with the known answers that
// tools/unicode/gen_escape_cases.py wrote from the rules of literals and the
// Unicode 17.0 data.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../core/escape_cases.hpp"
#include "conform_support.hpp"

namespace {

using conform_test::Batch;
using conform_test::run_and_compare;

TEST(ConformEscape, FormsMatchTheKnownAnswers) {
    const std::map<std::string, std::string> ops = {
        {"str_debug", "str.debug"},
        {"str_escape_debug", "str.escape_debug"},
        {"str_escape_default", "str.escape_default"},
        {"str_escape_unicode", "str.escape_unicode"},
        {"char_debug", "char.debug"},
        {"char_escape_default", "char.escape_default"},
        {"byte_escape", "bytes.escape_ascii"},
        {"bytestr_debug", "bytes.debug"},
        {"lossy_debug", "osstr.debug"},
        {"escape_ascii", "bytes.escape_ascii"},
    };
    Batch b;
    for (const auto& row : escape_cases::load("tests/core/fmt/data/escape_cases.tsv")) {
        // Column 0 names the form, column 1 holds the input and column 2 the expected output. A
        // form without an operation stops the test instead of being skipped.
        auto op = ops.find(row[0]);
        ASSERT_NE(op, ops.end()) << row[0];
        b.add(op->second + "\t" + row[1], "ok\t" + row[2]);
    }
    // Guards against a table that loads empty or cut short, which would otherwise pass with little
    // compared.
    ASSERT_GT(b.expected.size(), 1000u);
    run_and_compare(b);
}

// Properties at the edges of every range and at a spread of code points.
TEST(ConformEscape, PropertiesMatchTheCharacterData) {
    std::vector<char> graphic(0x110000, 0), extend(0x110000, 0);
    std::vector<unsigned long> probes;
    for (const auto& row : escape_cases::load("tests/core/unicode/data/properties.tsv")) {
        unsigned long first = std::stoul(row[1], nullptr, 16),
                      last = std::stoul(row[2], nullptr, 16);
        // A row not named graphic counts as extend.
        auto& m = row[0] == "graphic" ? graphic : extend;
        for (unsigned long c = first; c <= last; ++c) m[c] = 1;
        // The neighbours catch ranges that are off by one. For a first of 0, first - 1 wraps to
        // the largest unsigned long, and last + 1 can reach 0x110000; the filter below drops both
        // before they index the tables.
        for (unsigned long c : {first - 1, first, last, last + 1}) probes.push_back(c);
    }
    for (unsigned long c = 0; c < 0x110000; c += 97) probes.push_back(c);
    Batch b;
    char hex[16];
    for (unsigned long c : probes) {
        // Surrogates are code points but not characters; the last test expects char.debug to
        // refuse d800.
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) continue;
        snprintf(hex, sizeof hex, "%lx", c);
        b.add(std::string("char.printable\t") + hex, graphic[c] ? "ok\ttrue" : "ok\tfalse");
        b.add(std::string("char.grapheme_extend\t") + hex, extend[c] ? "ok\ttrue" : "ok\tfalse");
    }
    run_and_compare(b);
}

TEST(ConformEscape, RefusesWhatIsNotTextOrACharacter) {
    Batch b;
    b.add("str.debug\tff", "bad\ttext is not UTF-8");
    // The surrogate U+D800 spelled as three bytes in the UTF-8 pattern, which UTF-8 forbids.
    b.add("str.debug\teda080", "bad\ttext is not UTF-8");
    b.add("str.debug\t6", "bad\tinvalid hex");
    b.add("char.debug\td800", "bad\tnot a character");
    b.add("char.debug\t110000", "bad\tnot a character");
    b.add("char.debug\t", "bad\tnot a character");
    b.add("char.debug\t1234567", "bad\tnot a character");
    b.add("char.printable\tzz", "bad\tnot a character");
    b.add("str.debug", "bad\twrong number of arguments");
    // The trailing tab makes an empty argument, while the line above has none at all. 2222 is the
    // hex of the two quotes around an empty text.
    b.add("str.debug\t", "ok\t2222");
    b.add("bytes.debug\t", "ok\t2222");
    run_and_compare(b);
}

}  // namespace
