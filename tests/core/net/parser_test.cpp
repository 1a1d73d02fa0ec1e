// The address parser: the grammar table of every entry point with its error
// kind, and the IPv4 and IPv6 parsers against glibc's inet_pton.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../format_to_string.hpp"
#include "core/src/net/parser.hpp"
#include "support/panic.hpp"

namespace {

namespace zn = zelk::core::net;
namespace zp = zelk::core::net::parser;
using zelk_test::format;

// Feeds text to the address parsers and compares either the printed result or the error text with
// what is expected. The table tests go through check, which calls parsed, which hands the parser a
// view made by bytes. Later tests look at parsed fields and the number reader directly, and the
// last one compares generated texts with inet_pton. The view from bytes borrows the string's
// storage, so the string has to outlive the parse.
zelk::Slice<const zelk::u8> bytes(const std::string& s) {
    return {reinterpret_cast<const zelk::u8*>(s.data()), s.size()};
}

// The printed form of a parse, or "err <text>".
template <class T>
std::string parsed(const std::string& s) {
    auto r = zp::parse_ascii<T>(bytes(s));
    if (r.is_err()) return "err " + format(zelk::core::fmt::format_args<"{}">(r.error()));
    return format(zelk::core::fmt::format_args<"{}">(r.value()));
}

struct Case {
    const char* input;
    const char* want;  // the printed form, or "err" for the entry point's own error
};

template <class T>
void check(const std::vector<Case>& cases, const char* err_text) {
    // One error text serves the whole table because an entry point reports its own kind whatever
    // part was wrong; a bad port in an IPv4 socket address still gives the socket address message.
    for (const Case& c : cases) {
        // Only the exact word err is replaced, for example by "err invalid IPv4 address syntax".
        // Any other text is compared as it stands.
        std::string want = std::string(c.want) == "err" ? std::string("err ") + err_text : c.want;
        EXPECT_EQ(parsed<T>(c.input), want) << '"' << c.input << '"';
    }
}

// An octet is one to three decimal digits, at most 255, without a leading zero unless it is 0
// itself. The whole input has to be used up, so a trailing space or a fifth part is an error.
TEST(NetParser, Ipv4) {
    check<zn::Ipv4Addr>(
        {
            {"0.0.0.0", "0.0.0.0"},
            {"255.255.255.255", "255.255.255.255"},
            {"1.2.3.4", "1.2.3.4"},
            {"10.0.100.9", "10.0.100.9"},
            {"256.0.0.0", "err"},
            {"1.2.3.256", "err"},
            {"00.0.0.0", "err"},
            {"01.2.3.4", "err"},
            {"1.2.3.04", "err"},
            {"1.2.3.1234", "err"},
            {"1.2.3", "err"},
            {"1.2.3.4.5", "err"},
            {"1.2.3.", "err"},
            {".1.2.3", "err"},
            {"1..2.3", "err"},
            {"1.2.3.4 ", "err"},
            {"1.2.3.4         ", "err"},  // 16 bytes: refused before parsing
            {"+1.2.3.4", "err"},
            {"1.2.3.-4", "err"},
            {"0x1.2.3.4", "err"},
            {"", "err"},
        },
        "invalid IPv4 address syntax");
}

// A double colon may stand for a single zero group: 1:2:3:4:5:6:7:: is accepted and prints a plain
// 0 at the end. With eight groups already written it has nothing to stand for and is refused. An
// embedded IPv4 address counts as two groups, so six groups may precede it but not seven.
TEST(NetParser, Ipv6) {
    check<zn::Ipv6Addr>(
        {
            {"0:0:0:0:0:0:0:0", "::"},
            {"::", "::"},
            {"::1", "::1"},
            {"1::", "1::"},
            {"2001:db8::1", "2001:db8::1"},
            {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
            {"ABCD:Ef01::", "abcd:ef01::"},
            {"0001:0002::0003", "1:2::3"},
            {"1:2::3", "1:2::3"},
            {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
            {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
            {"1::8", "1::8"},
            // Embedded IPv4 in the last two groups, after "::" or not.
            {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
            {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
            {"::1.2.3.4", "::102:304"},
            {"1::1.2.3.4", "1::102:304"},
            {"1:2:3:4:5::1.2.3.4", "1:2:3:4:5:0:102:304"},
            {"::5:6:7:8:9:1.2.3.4", "0:5:6:7:8:9:102:304"},
            // ... and nowhere else.
            {"1.2.3.4::", "err"},
            {"1.2.3.4", "err"},
            {"1:2:3:4:5:6:7:1.2.3.4", "err"},
            {"1::1.2.3.4:5", "err"},
            {"1:2:3:4:5:6:1.2.3.4:8", "err"},
            {"::1.2.3", "err"},
            {"::1.2.3.256", "err"},
            {"::01.2.3.4", "err"},
            {"::6:7:8:9:10:11:1.2.3.4", "err"},
            // Groups.
            {"12345::", "err"},
            {"::12345", "err"},
            {"1:2:3:4:5:6:7:8:9", "err"},
            {"1:2:3:4:5:6:7", "err"},
            {"1::2::3", "err"},
            {":::", "err"},
            {"1:::2", "err"},
            {":1::", "err"},
            {"::1:", "err"},
            {"1:", "err"},
            {":", "err"},
            {"1::2:3:4:5:6:7:8", "err"},
            {"g::", "err"},
            {"1:2:3:4:5:6:7:8::", "err"},
            {"::1%1", "err"},
            {"[::1]", "err"},
            {"", "err"},
        },
        "invalid IPv6 address syntax");
}

// Text that starts like one family still fails with the general IP message, not the IPv4 or IPv6
// one.
TEST(NetParser, IpEitherFamily) {
    check<zn::IpAddr>(
        {
            {"1.2.3.4", "1.2.3.4"},
            {"::1", "::1"},
            {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
            {"1.2.3.4x", "err"},
            {"1.2.3.4::", "err"},
            {"1.2.3", "err"},
            {"", "err"},
        },
        "invalid IP address syntax");
}

// Ports allow leading zeros, which octets do not. The twenty-digit port is larger than 64 bits can
// hold and has to be refused, not wrapped to some small number.
TEST(NetParser, SocketAddresses) {
    check<zn::SocketAddrV4>(
        {
            {"1.2.3.4:80", "1.2.3.4:80"},
            {"1.2.3.4:080", "1.2.3.4:80"},
            {"1.2.3.4:0", "1.2.3.4:0"},
            {"1.2.3.4:65535", "1.2.3.4:65535"},
            {"1.2.3.4:65536", "err"},
            {"1.2.3.4:99999999999999999999", "err"},
            {"1.2.3.4:", "err"},
            {"1.2.3.4", "err"},
            {"1.2.3.4:+80", "err"},
            {"1.2.3.4:80 ", "err"},
            {"[::1]:80", "err"},
        },
        "invalid IPv4 socket address syntax");
    // The scope id is a decimal 32-bit number: 4294967295 is accepted and one more is refused. An
    // explicit %0 parses but disappears in print, as it equals having no scope. The brackets are
    // required and may hold only an IPv6 address.
    check<zn::SocketAddrV6>(
        {
            {"[::1]:80", "[::1]:80"},
            {"[fe80::1%3]:443", "[fe80::1%3]:443"},
            {"[fe80::1%0]:443", "[fe80::1]:443"},
            {"[fe80::1%4294967295]:65535", "[fe80::1%4294967295]:65535"},
            {"[fe80::1%4294967296]:1", "err"},
            {"[fe80::1%]:443", "err"},
            {"[fe80::1%x]:443", "err"},
            {"[::1]:65536", "err"},
            {"[::1]", "err"},
            {"[::1]:", "err"},
            {"::1:80", "err"},
            {"[::1:80", "err"},
            {"[1.2.3.4]:80", "err"},
            {"[::ffff:1.2.3.4]:80", "[::ffff:1.2.3.4]:80"},
        },
        "invalid IPv6 socket address syntax");
    check<zn::SocketAddr>(
        {
            {"1.2.3.4:80", "1.2.3.4:80"},
            {"[::1]:8080", "[::1]:8080"},
            {"1.2.3.4:80x", "err"},
            {"1.2.3.4", "err"},
            {"[::1]", "err"},
            {"", "err"},
        },
        "invalid socket address syntax");
}

TEST(NetParser, ParsedValuesAndErrorForms) {
    auto s = zp::from_str<zn::SocketAddr>("[fe80::1%7]:443");
    // Stops the test here on failure, since the lines below read the value; the family check after
    // it guards the calls to v6() in the same way.
    ASSERT_TRUE(s.is_ok());
    ASSERT_TRUE(s.value().is_ipv6());
    EXPECT_EQ(s.value().v6().scope_id(), 7u);
    // The text form has no place for a flow label, so a parsed address carries 0.
    EXPECT_EQ(s.value().v6().flowinfo(), 0u);
    EXPECT_EQ(s.value().port(), 443);
    EXPECT_EQ(s.value().v6().ip(), zn::Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1));
    auto v4 = zp::from_str<zn::SocketAddr>("1.2.3.4:80");
    ASSERT_TRUE(v4.is_ok());
    EXPECT_TRUE(v4.value().is_ipv4());

    auto e = zp::from_str<zn::IpAddr>("1.2.3.4x");
    ASSERT_TRUE(e.is_err());
    // The kind names the entry point that was called, so it is Ip although the text is nearly an
    // IPv4 address.
    EXPECT_EQ(e.error().kind, zp::AddrKind::Ip);
    EXPECT_EQ(format(zelk::core::fmt::format_args<"{:?}">(e.error())), "AddrParseError(Ip)");
    // The text is padded like a string.
    EXPECT_EQ(format(zelk::core::fmt::format_args<"[{:>30.12}]">(e.error())),
              "[                  invalid IP a]");
}

TEST(NetParser, ReadNumber) {
    // A limit of 0 means no limit on digits, and zeros says whether a leading zero may be followed
    // by more digits. None becomes -1, which cannot collide with a u8 result.
    auto read = [](const char* s, zelk::u32 radix, zelk::u32 limit, bool zeros) {
        // The parser reads through a view, so this copy has to live until the end of the lambda.
        std::string text(s);
        zp::Parser p(bytes(text));
        // Reading into u8 sets the overflow point: 255 fits and 256 gives none.
        auto v = p.read_number<zelk::u8>(radix, limit, zeros);
        // A failed read leaves the cursor where it was.
        if (v.is_none()) {
            EXPECT_EQ(p.remaining().len, std::strlen(s)) << s;
        }
        return v.is_some() ? static_cast<int>(*v) : -1;
    };
    EXPECT_EQ(read("255", 10, 0, false), 255);
    EXPECT_EQ(read("256", 10, 0, false), -1);
    EXPECT_EQ(read("0255", 10, 0, true), 255);
    // A leading zero counts towards the limit: 0255 uses exactly four digits.
    EXPECT_EQ(read("0255", 10, 4, true), 255);
    EXPECT_EQ(read("00255", 10, 4, true), -1);  // past the digit limit
    // Without the zeros flag 01 is refused as a whole, not read as 0 with the 1 left over, while a
    // lone 0 is fine.
    EXPECT_EQ(read("01", 10, 0, false), -1);
    EXPECT_EQ(read("0", 10, 0, false), 0);
    EXPECT_EQ(read("fF", 16, 0, false), 255);
    // In radix 36, zz is 35 * 36 + 35 = 1295 and overflows, while 71 is 7 * 36 + 1 = 253 and fits.
    EXPECT_EQ(read("zz", 36, 0, false), -1);
    EXPECT_EQ(read("71", 36, 0, false), 253);
    // A character that is no digit in the radix ends the number without failing it, so 1 is read
    // and the 2 is left.
    EXPECT_EQ(read("12", 2, 0, false), 1);
    EXPECT_EQ(read("", 10, 0, false), -1);
    // A radix above 36 is a caller's error and panics instead of returning none.
    EXPECT_EQ(zelk_test::panic_message([&] { read("1", 37, 0, false); }),
              "to_digit: invalid radix -- radix must be in the range 2 to 36 inclusive");
}

// The same answers as the C library, which has the same grammar for both
// families: every IPv6 text built from groups of one to five digits, "::"
// in every place and an IPv4 tail in every place, and dotted texts.
TEST(NetParser, AgreesWithInetPton) {
    std::vector<std::string> texts;
    // Each piece takes the place of one group in turn: valid groups, groups of five digits, a good
    // IPv4 tail and two bad ones.
    const char* pieces[] = {"0", "1", "ffff", "00001", "12345", "1.2.3.4", "01.2.3.4", "1.2.3"};
    for (int n = 1; n <= 9; ++n) {
        for (int dc = -1; dc <= n; ++dc) {
            for (const char* tail : pieces) {
                for (int at = 0; at < n; ++at) {
                    std::string s;
                    for (int i = 0; i < n; ++i) {
                        if (i == dc) s += i == 0 ? "::" : ":";
                        if (i > 0 && i != dc) s += ":";
                        s += i == at ? tail : std::to_string(i + 1);
                    }
                    if (dc == n) s += "::";
                    texts.push_back(s);
                }
            }
        }
    }
    // Values on both sides of each change in digit count and of the 255 limit. They are tried as
    // first, last and second octet, and once with a zero put in front.
    for (int a : {0, 1, 9, 10, 99, 100, 199, 200, 249, 250, 255, 256, 999, 1000}) {
        std::string n = std::to_string(a);
        for (std::string t : {n + ".0.0.0", "0.0.0." + n, "1." + n + ".3.4", "0" + n + ".1.1.1"})
            texts.push_back(t);
    }
    int checked = 0;
    // Every text goes to both parsers, so the colon forms also check that the IPv4 parser refuses
    // them, and the dotted forms do the same for IPv6.
    for (const std::string& s : texts) {
        unsigned char want6[16];
        auto got6 = zp::parse_ascii<zn::Ipv6Addr>(bytes(s));
        bool ok6 = inet_pton(AF_INET6, s.c_str(), want6) == 1;
        // Agreement has to be asserted before the bytes are compared: inet_pton fills its buffer
        // only on success, and value() below relies on both sides having accepted the text.
        ASSERT_EQ(got6.is_ok(), ok6) << s;
        if (ok6) {
            EXPECT_EQ(std::memcmp(got6.value().octets(), want6, 16), 0) << s;
        }
        unsigned char want4[4];
        auto got4 = zp::parse_ascii<zn::Ipv4Addr>(bytes(s));
        bool ok4 = inet_pton(AF_INET, s.c_str(), want4) == 1;
        ASSERT_EQ(got4.is_ok(), ok4) << s;
        if (ok4) {
            EXPECT_EQ(std::memcmp(got4.value().octets(), want4, 4), 0) << s;
        }
        ++checked;
    }
    // The loops make 3000 colon texts and 56 dotted ones. The bound keeps the test from passing on
    // an almost empty list.
    EXPECT_GT(checked, 1000);
}

}  // namespace
