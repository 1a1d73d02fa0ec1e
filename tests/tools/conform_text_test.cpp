// The driver's property, case-mapping and search operations against the
// committed Unicode 17.0 data and against std::string's search.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conform_support.hpp"
#include "support/known_answers.hpp"

namespace {

using conform_test::Batch;
using conform_test::hex;
using conform_test::run_and_compare;

// The form in which requests and answers carry a code point: lowercase hexadecimal without
// padding, so 0x41 is 41.
std::string code(unsigned long c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%lx", c);
    return buf;
}

// Expands the ranges of the data file into one flag table per property, then asks the driver about
// the range edges and a sample of the rest.
TEST(ConformText, PropertiesMatchTheCharacterData) {
    // The answer has one 0 or 1 per property in this order, so reordering the list breaks each
    // comparison where the flags differ.
    const char* fields[] = {"Alphabetic",  "Lowercase", "Uppercase",       "Case_Ignorable",
                            "White_Space", "N",         "Grapheme_Extend", "Lt"};
    std::map<std::string, std::vector<char>> member;
    // One slot per code point up to 10FFFF, so a code point is its own index.
    for (const char* f : fields) member[f].assign(0x110000, 0);
    std::vector<unsigned long> probes;
    for (const auto& row : known_answers::load("tools/unicode/ucd_17.0.0.tsv")) {
        auto m = member.find(row[0]);
        if (m == member.end()) continue;
        unsigned long first = std::stoul(row[1], nullptr, 16),
                      last = std::stoul(row[2], nullptr, 16);
        for (unsigned long c = first; c <= last; ++c) m->second[c] = 1;
        // An error in a range shows at its edges: 41 to 5a probes 40, 41, 5a and 5b. If `first` is
        // 0, `first - 1` wraps to a huge value, which the filter below drops.
        for (unsigned long c : {first - 1, first, last, last + 1}) probes.push_back(c);
    }
    for (unsigned long c = 0; c < 0x110000; c += 101) probes.push_back(c);
    for (unsigned long c = 0; c < 0x100; ++c) probes.push_back(c);
    Batch b;
    for (unsigned long c : probes) {
        // Surrogates and values past 10FFFF are not characters; the driver refuses them, as the
        // two requests after the loop check.
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) continue;
        std::string want = "ok";
        for (const char* f : fields) want += member[f][c] ? "\t1" : "\t0";
        b.add("char.props\t" + code(c), want);
    }
    b.add("char.props\td800", "bad\tnot a character");
    b.add("char.props\t110000", "bad\tnot a character");
    run_and_compare(b);
}

// The first column of the data names the mapping and completes the operation name "char." plus
// kind.
TEST(ConformText, CaseMappingsMatchTheCharacterData) {
    std::map<std::string, std::map<unsigned long, std::string>> maps;
    for (const auto& row : known_answers::load("tools/unicode/case_17.0.0.tsv")) {
        std::string fields;
        size_t pos = 0;
        // Splits the space-separated targets and rewrites each through `code`, which drops leading
        // zeros: "0053 0053" becomes the two fields 53 and 53.
        while (pos < row[2].size()) {
            size_t sp = row[2].find(' ', pos);
            if (sp == std::string::npos) sp = row[2].size();
            fields += "\t" + code(std::stoul(row[2].substr(pos, sp - pos), nullptr, 16));
            pos = sp + 1;
        }
        maps[row[0]][std::stoul(row[1], nullptr, 16)] = fields;
    }
    Batch b;
    for (const auto& [kind, m] : maps) {
        std::vector<unsigned long> probes;
        // The neighbours of a mapped character catch a table that is off by one.
        for (const auto& e : m)
            for (unsigned long c : {e.first - 1, e.first, e.first + 1}) probes.push_back(c);
        for (unsigned long c = 0; c < 0x110000; c += 257) probes.push_back(c);
        for (unsigned long c : probes) {
            if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) continue;
            auto it = m.find(c);
            // A character without an entry must map to itself.
            b.add("char." + kind + "\t" + code(c),
                  "ok" + (it == m.end() ? "\t" + code(c) : it->second));
        }
    }
    run_and_compare(b);
}

TEST(ConformText, StringCaseConversion) {
    Batch b;
    struct Case {
        const char* op;
        std::string in, out;
    } cases[] = {
        {"str.lower", "\u039F\u0394\u039F\u03A3 \u03A3", "\u03BF\u03B4\u03BF\u03C2 \u03C3"},
        {"str.upper", "stra\u00DFe \uFB03", "STRASSE FFI"},
        {"str.lower", "HELLO WORLD, AND MORE \u0130", "hello world, and more i\u0307"},
        {"str.upper", "", ""},
    };
    for (const Case& k : cases) b.add(std::string(k.op) + "\t" + hex(k.in), "ok\t" + hex(k.out));
    b.add("str.lower\tff", "bad\ttext is not UTF-8");
    run_and_compare(b);
}

// Three letters and needles of at most seven make repeats and partial matches frequent.
TEST(ConformText, SearchMatchesStdString) {
    std::mt19937 rng(99);
    Batch b;
    for (int i = 0; i < 400; ++i) {
        std::string h, n;
        size_t hl = rng() % 80, nl = rng() % 8;
        for (size_t k = 0; k < hl; ++k) h.push_back(static_cast<char>('a' + rng() % 3));
        for (size_t k = 0; k < nl; ++k) n.push_back(static_cast<char>('a' + rng() % 3));
        // An empty needle is found at 0 by `find` and at the length of `h` by `rfind`; a needle
        // longer than `h` gives none.
        size_t f = h.find(n), r = h.rfind(n);
        b.add("str.find\t" + hex(h) + "\t" + hex(n),
              "ok\t" + (f == std::string::npos ? std::string("none") : std::to_string(f)));
        b.add("str.rfind\t" + hex(h) + "\t" + hex(n),
              "ok\t" + (r == std::string::npos ? std::string("none") : std::to_string(r)));
    }
    b.add("str.find\t61\tzz", "bad\tinvalid hex");
    b.add("str.find\t61", "bad\twrong number of arguments");
    run_and_compare(b);
}

}  // namespace
