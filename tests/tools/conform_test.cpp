// The conformance driver's line protocol, seen from outside: the driver runs as
// a child process and its output is compared byte for byte.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../tools/conform/hex.hpp"
#include "conform_support.hpp"
#include "gtest/gtest.h"

namespace {

namespace hex = zelk::conform::hex;

using zelk_test::ProgramOptions;
using zelk_test::ProgramResult;

using conform_test::run_conform;

// These hold whole output lines with their newline, since this file compares the raw output and
// not a list of lines.
const std::string UNKNOWN = "bad\tunknown operation\n";
const std::string MISSING = "bad\tmissing operation\n";

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Gives the 255 bytes that can stand inside one request. The tab among them ends the operation
// name, so the bytes before it, starting with NUL, form an unknown name.
std::string every_byte_but_newline() {
    std::string s;
    for (int b = 0; b < 256; ++b)
        if (b != '\n') s += static_cast<char>(b);
    return s;
}

// Both strings grow together, one expected line for each input line.
struct ManyLines {
    std::string input;
    std::string expected;
};

// Requests of varying length, so that line ends fall everywhere relative to the
// read and write buffers, and two different answers, so that order shows.
ManyLines many_lines(size_t count) {
    ManyLines m;
    for (size_t i = 0; i < count; ++i) {
        // Each third line is zero to six tabs and so has no operation name: i = 3 gives three
        // tabs. The others look like op4xxxx followed by a tab and 00, and no operation has such a
        // name.
        if (i % 3 == 0) {
            m.input += std::string(i % 7, '\t') + "\n";
            m.expected += MISSING;
        } else {
            m.input += "op" + std::to_string(i) + std::string(i % 50, 'x') + "\t00\n";
            m.expected += UNKNOWN;
        }
    }
    return m;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Each case runs in its own process. The response doesn't depend on how the input ends: a last
// line without a newline is still answered with a full line, but empty input gets no response at
// all.
TEST(Conform, OneResponseLinePerRequest) {
    const ManyLines many = many_lines(100000);
    const std::string mb(1 << 20, 'x');
    // The NUL case passes its length of 6, because a string built from the bare literal would stop
    // at the first byte and be empty.
    const Case cases[] = {
        {"empty input", "", ""},
        {"unknown operation", "utf8.nonsense\n", UNKNOWN},
        {"unknown operation with arguments", "frob\t00\tzz\t\n", UNKNOWN},
        {"empty line", "\n", MISSING},
        {"empty lines", "\n\n\n", repeat(MISSING, 3)},
        {"only tabs", "\t\t\t\n", MISSING},
        {"tab before the name", "\tfrob\n", MISSING},
        {"last line without newline", "frob\nfrob", UNKNOWN + UNKNOWN},
        {"only a line without newline", "\t", MISSING},
        {"NUL bytes", std::string("\0\n\0\t\0\n", 6), UNKNOWN + UNKNOWN},
        {"invalid UTF-8", "\xff\xfe\n\xc0\x80\t\xed\xa0\x80\n", UNKNOWN + UNKNOWN},
        {"carriage return", "\r\n", UNKNOWN},
        {"every byte value", every_byte_but_newline() + "\n" + every_byte_but_newline(),
         UNKNOWN + UNKNOWN},
        {"1 MB line", mb + "\n", UNKNOWN},
        {"1 MB of tabs", std::string(1 << 20, '\t') + "\n", MISSING},
        {"1 MB line without newline after an empty one", "\n" + mb, MISSING + UNKNOWN},
        {"1 MB between short lines", "a\n" + mb + "\t" + mb + "\n\n", UNKNOWN + UNKNOWN + MISSING},
        {"100000 lines", many.input, many.expected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = run_conform({.stdin_data = c.input});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 0);
        // A mismatch prints the sizes and the first 200 bytes, as the outputs can run to
        // megabytes.
        EXPECT_TRUE(r.out == c.expected) << "got " << r.out.size() << " bytes, expected "
                                         << c.expected.size() << ", first " << r.out.substr(0, 200);
        EXPECT_EQ(r.err, "");
    }
}

// Both faults must end in an ordinary exit with status 1, an empty standard output and exactly one
// message.
TEST(Conform, BrokenStandardStreamsEndWithStatusOne) {
    struct Fault {
        const char* name;
        ProgramOptions opts;
        std::string err;
    };
    // The root directory can be opened for reading, but reading bytes from it fails, which makes
    // it an input that breaks at the first read.
    const Fault faults[] = {
        {"unreadable input", {.stdin_path = "/"}, "zelk-conform: cannot read standard input\n"},
        // Ends by status, not by SIGPIPE: start-up ignores the signal.
        {"output without reader",
         {.stdin_data = "frob\n", .no_stdout_reader = true},
         "zelk-conform: cannot write standard output\n"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        ProgramResult r = run_conform(f.opts);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, f.err);
    }
}

std::string decode(std::string field) {
    auto got = hex::decode_in_place({reinterpret_cast<zelk::u8*>(field.data()), field.size()});
    if (got.is_none()) return "<none>";
    return std::string(reinterpret_cast<const char*>(got->ptr), got->len);
}

// The rejected characters sit just outside the accepted ranges: a slash before 0, a colon after 9,
// a backquote before a, and g after f. Capitals and odd lengths are refused too, and the bad digit
// is tried in either half of a pair and at the end of a longer field.
TEST(ConformHex, Decode) {
    const struct {
        std::string field;
        std::string bytes;  // "<none>" when the field is rejected
    } cases[] = {
        {"", ""},
        {"00", std::string(1, '\0')},
        {"0123456789abcdef", "\x01\x23\x45\x67\x89\xab\xcd\xef"},
        {"ff7f80", "\xff\x7f\x80"},
        {"0", "<none>"},
        {"abc", "<none>"},
        {"0A", "<none>"},
        {"F0", "<none>"},
        {"0g", "<none>"},
        {"g0", "<none>"},
        {"/0", "<none>"},
        {":0", "<none>"},
        {"`0", "<none>"},
        {" 0", "<none>"},
        {"0x", "<none>"},
        {std::string("0\0", 2), "<none>"},
        {"00000z", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(decode(c.field), c.bytes);
    }
}

// Every byte value, against the C library's "%02x".
TEST(ConformHex, EveryByteMatchesPrintf) {
    std::string bytes, digits;
    for (int b = 0; b < 256; ++b) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        bytes += static_cast<char>(b);
        digits += two;
    }
    // The encoder writes straight into this string, which must already have two characters per
    // byte, 512 here. A position it skipped would still show a question mark.
    std::string encoded(digits.size(), '?');
    hex::encode({reinterpret_cast<const zelk::u8*>(bytes.data()), bytes.size()}, encoded.data());
    EXPECT_EQ(encoded, digits);
    // Decoding the expected digits must give the bytes back, which checks the other direction over
    // all 256 values.
    EXPECT_TRUE(decode(digits) == bytes);
}

}  // namespace
