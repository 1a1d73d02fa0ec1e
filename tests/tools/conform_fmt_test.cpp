// The driver's formatting operations, run as a child process; expected bytes
// come from snprintf or are written out by hand.
#include <cstdio>
#include <random>
#include <string>

#include "conform_support.hpp"
#include "gtest/gtest.h"

namespace {

using conform_test::hex;
using conform_test::run;

// Each round sends three requests, and all 6000 lines go to one driver process, whose whole output
// is compared at the end.
TEST(ConformFmt, IntegersAgainstSnprintf) {
    std::mt19937_64 rng(3);
    std::string in, want;
    char buf[64];
    for (int i = 0; i < 2000; ++i) {
        // The random shift of 0 to 63 leaves between 64 and 1 significant bits, so short numbers
        // turn up as well as long ones.
        long long v = static_cast<long long>(rng() >> (rng() % 64));
        if (i % 2) v = -v;
        // A negative `v` wraps to a large unsigned value: -1 becomes 18446744073709551615, so the
        // expected hexadecimal is 0xffffffffffffffff.
        unsigned long long u = static_cast<unsigned long long>(v);
        in += "int.fmt\ti64\t" + std::to_string(v) + "\t{:+012}\n";
        // The sign counts towards the width of 12: 42 gives +00000000042, one sign and eleven
        // digits.
        snprintf(buf, sizeof buf, "%+012lld", v);
        want += "ok\t" + hex(buf) + "\n";
        in += "int.fmt\tu64\t" + std::to_string(u) + "\t{:#x}\n";
        // For zero, printf's `#` flag leaves out the 0x prefix, while the expected answer keeps
        // it, so that case is spelled out.
        snprintf(buf, sizeof buf, u == 0 ? "0x0" : "%#llx", u);
        want += "ok\t" + hex(buf) + "\n";
        in += "int.fmt\ti32\t" + std::to_string(static_cast<int>(v)) + "\t{:<14}\n";
        // Request and expectation take the same low 32 bits of `v`; 4294967297 is sent and printed
        // as 1.
        snprintf(buf, sizeof buf, "%-14d", static_cast<int>(v));
        want += "ok\t" + hex(buf) + "\n";
    }
    EXPECT_TRUE(run(in) == want);
}

// Prefix and sign count towards the width: 5 with `{:#010b}` is 0b plus eight digits. A negative
// number in hexadecimal shows its own width, so an i8 of -1 is 0xff. Text precision counts
// characters, not bytes: `{:.2}` keeps three bytes of an h followed by a two-byte letter.
TEST(ConformFmt, Cases) {
    const struct {
        std::string request, response;
    } cases[] = {
        {"int.fmt\ti32\t-42\t{:06}", "ok\t" + hex("-00042")},
        {"int.fmt\ti8\t-1\t{:#x}", "ok\t" + hex("0xff")},
        {"int.fmt\tu128\t340282366920938463463374607431768211455\t{}",
         "ok\t" + hex("340282366920938463463374607431768211455")},
        {"int.fmt\ti128\t-170141183460469231731687303715884105728\t{:?}",
         "ok\t" + hex("-170141183460469231731687303715884105728")},
        {"int.fmt\tusize\t255\t{:#X?}", "ok\t" + hex("0xFF")},
        {"int.fmt\tu16\t1235\t{:.2e}", "ok\t" + hex("1.24e3")},
        {"int.fmt\tisize\t5\t{:#010b}", "ok\t" + hex("0b00000101")},
        {"int.fmt\tu8\t256\t{}", "bad\tinvalid value"},
        {"int.fmt\tu8\t-1\t{}", "bad\tinvalid value"},
        {"int.fmt\ti8\t-129\t{}", "bad\tinvalid value"},
        {"int.fmt\ti8\t\t{}", "bad\tinvalid value"},
        {"int.fmt\ti8\t1x\t{}", "bad\tinvalid value"},
        {"int.fmt\tf32\t1\t{}", "bad\tunknown type"},
        {"int.fmt\ti8\t1\t{:p}", "bad\tplaceholder does not apply to the type"},
        {"int.fmt\ti8\t1\tx{}", "bad\tinvalid placeholder"},
        {"int.fmt\ti8\t1\t{}{}", "bad\tinvalid placeholder"},
        {"int.fmt\ti8\t1\t{:1$}", "bad\tinvalid placeholder"},
        {"int.fmt\ti8\t1\t{:.*}", "bad\tinvalid placeholder"},
        {"int.fmt\ti8\t1\t{1}", "bad\tinvalid placeholder"},
        {"int.fmt\ti8\t1\t{", "bad\tinvalid placeholder"},
        {"int.fmt\ti8\t1\t", "bad\tinvalid placeholder"},
        {"int.fmt\ti8\t1", "bad\twrong number of arguments"},
        {"fmt.pad\t{:5}\t" + hex("ab"), "ok\t" + hex("ab   ")},
        {"fmt.pad\t{:^6}\t" + hex("ab"), "ok\t" + hex("  ab  ")},
        {"fmt.pad\t{:.2}\t" + hex("h\xC3\xA9llo"), "ok\t" + hex("h\xC3\xA9")},
        {"fmt.pad\t{:\xE2\x86\x92>4}\t" + hex("ab"), "ok\t" + hex("\xE2\x86\x92\xE2\x86\x92"
                                                                  "ab")},
        {"fmt.pad\t{}\t", "ok\t"},
        {"fmt.pad\t{:?}\t" + hex("ab"), "bad\tplaceholder does not apply to the type"},
        {"fmt.pad\t{}\t" + hex("\xFF"), "bad\ttext is not UTF-8"},
        {"fmt.pad\t{}\t" + hex("\xED\xA0\x80"), "bad\ttext is not UTF-8"},
        {"fmt.pad\t{}\tzz", "bad\tinvalid hex"},
        {"fmt.pad\t{:>65535}\t" + hex("a"), "ok\t" + hex(std::string(65534, ' ') + "a")},
    };
    std::string in, want;
    for (const auto& c : cases) {
        in += c.request + "\n";
        want += c.response + "\n";
    }
    std::string got = run(in);
    // The walk below checks just the lines it finds, so missing or surplus output is left to this
    // size check. It doesn't end the test, and the walk can still name the wrong line.
    EXPECT_EQ(got.size(), want.size());
    // Line by line, so that a failure names its request.
    size_t gp = 0, wp = 0;
    for (const auto& c : cases) {
        // The two positions move separately because a wrong answer may differ in length from the
        // right one. `we` is found for each case, since `want` has one newline per case.
        size_t ge = got.find('\n', gp), we = want.find('\n', wp);
        if (ge == std::string::npos) break;
        std::string g = got.substr(gp, ge - gp), w = want.substr(wp, we - wp);
        // Both texts are cut, as the answer to `{:>65535}` alone has 131070 hexadecimal digits.
        EXPECT_TRUE(g == w) << c.request.substr(0, 80) << "\n got " << g.substr(0, 120);
        gp = ge + 1;
        wp = we + 1;
    }
}

}  // namespace
