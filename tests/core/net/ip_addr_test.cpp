// Address values: the printed forms (the zero run, the IPv4-mapped form,
// scope ids, padding), against inet_ntop where the C library prints the same
// form; classification by the special-purpose registries; bit operations.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "../format_to_string.hpp"
#include "core/src/net/display_buffer.hpp"
#include "core/src/net/parser.hpp"

namespace {

namespace zn = zelk::core::net;
namespace zf = zelk::core::fmt;
using zelk_test::format;

// Checks address values by building them from segments or text and comparing their printed form,
// classification and bit results with expected values. Most tests get their addresses through the
// v6 and v4 helpers, so a parser failure shows up here too. Printed text comes from the shared
// format helper, which runs the library's own formatting engine. The tests share no state and can
// run in any order.
zn::Ipv6Addr v6(const char* s) {
    auto r = zn::parser::from_str<zn::Ipv6Addr>(zelk::Str::from_cstr(s));
    EXPECT_TRUE(r.is_ok()) << s;
    return r.is_ok() ? r.value() : zn::Ipv6Addr();
}
// Text that does not parse records a failure naming it and yields a default address. The calling
// test then carries on, so one bad literal may cause further mismatches after it.
zn::Ipv4Addr v4(const char* s) {
    auto r = zn::parser::from_str<zn::Ipv4Addr>(zelk::Str::from_cstr(s));
    EXPECT_TRUE(r.is_ok()) << s;
    return r.is_ok() ? r.value() : zn::Ipv4Addr();
}

// Segments are listed first group first, as numbers: 0x102, 0x304 stand for the bytes 1, 2, 3, 4.
// The dotted tail needs five zero segments followed by 0xffff; with a 1 in the fifth segment the
// same tail prints as 102:304.
TEST(NetDisplay, Ipv6ZeroRuns) {
    struct {
        zn::Ipv6Addr a;
        const char* want;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{1, 0, 0, 1, 0, 0, 0, 1}, "1:0:0:1::1"},       // the later run is longer
        {{1, 0, 0, 1, 0, 0, 1, 1}, "1::1:0:0:1:1"},     // equal runs: the first
        {{1, 0, 1, 0, 1, 0, 1, 0}, "1:0:1:0:1:0:1:0"},  // single zeros stay
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
        {{0, 0, 0, 0, 0, 0xffff, 0x102, 0x304}, "::ffff:1.2.3.4"},
        {{0, 0, 0, 0, 0, 0xffff, 0, 0}, "::ffff:0.0.0.0"},
        {{0, 0, 0, 0, 0, 0, 0x102, 0x304}, "::102:304"},  // IPv4-compatible: no dots
        {{0, 0, 0, 0, 1, 0xffff, 0x102, 0x304}, "::1:ffff:102:304"},
        {{0xABCD, 0xef, 0xffff, 0x1000, 0, 0, 0, 0}, "abcd:ef:ffff:1000::"},
        {{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(format(zf::format_args<"{}">(c.a)), c.want);
        // Debug has to give the same text as Display, with no type name or quotes around it.
        EXPECT_EQ(format(zf::format_args<"{:?}">(c.a)), c.want);
    }
}

// Every pattern of zero and non-zero segments, printed as the C library
// prints it; it differs only by writing IPv4-compatible addresses dotted.
TEST(NetDisplay, Ipv6AgreesWithInetNtop) {
    int compared = 0;
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        // One, three and four hex digits, so both the dropping of leading zeros and the full group
        // width are compared. 0xffff also brings in the IPv4-mapped form.
        for (zelk::u16 value : {zelk::u16{1}, zelk::u16{0xabc}, zelk::u16{0xffff}}) {
            zelk::u16 s[8];
            // Bit i selects segment i, the lowest bit being the first group. Pattern 0x81 with
            // value 1 sets segments 0 and 7 and prints as 1::1.
            for (int i = 0; i < 8; ++i) s[i] = (pattern >> i) & 1 ? value : 0;
            auto a = zn::Ipv6Addr::from_segments(s);
            bool compatible = (pattern & 0x3f) == 0 && (pattern & 0x40) != 0;
            if (compatible) continue;
            char want[INET6_ADDRSTRLEN];
            ASSERT_NE(inet_ntop(AF_INET6, a.octets(), want, sizeof want), nullptr);
            EXPECT_EQ(format(zf::format_args<"{}">(a)), want) << pattern << " " << value;
            ++compared;
        }
    }
    // 256 patterns times 3 values is 768, less the two skipped patterns (0x40 and 0xc0) for each
    // value, leaves 762. The bound catches a skip condition that grows too wide.
    EXPECT_GT(compared, 700);
}

TEST(NetDisplay, SocketAddressesAndPadding) {
    // The last two arguments are the flow label and the scope id. A scope id of 0 counts as none
    // and prints no percent sign.
    zn::SocketAddrV6 s(v6("fe80::1"), 443, 99, 0);
    EXPECT_EQ(format(zf::format_args<"{}">(s)), "[fe80::1]:443");  // no scope, no flow label
    s.set_scope_id(7);
    EXPECT_EQ(format(zf::format_args<"{}">(s)), "[fe80::1%7]:443");
    zn::SocketAddrV6 longest(v6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), 65535, 0, 4294967295u);
    std::string l = format(zf::format_args<"{}">(longest));
    // 39 characters of address, 2 brackets, a percent sign, 10 scope digits, a colon and 5 port
    // digits make 58. A width of 60 therefore adds two spaces.
    EXPECT_EQ(l.size(), 58u);
    // Padded forms go through the fixed buffer of each type's longest text.
    EXPECT_EQ(format(zf::format_args<"{:60}|">(longest)), l + "  |");
    EXPECT_EQ(format(zf::format_args<"{:>10}">(v4("1.2.3.4"))), "   1.2.3.4");
    // The text has 15 characters, so centring in 17 puts one fill character on each side.
    EXPECT_EQ(format(zf::format_args<"{:*^17}">(zn::Ipv4Addr::BROADCAST)), "*255.255.255.255*");
    // Precision cuts the finished text as it would a string: 4 leaves the three characters of ::1
    // whole, while 2 keeps only the colons.
    EXPECT_EQ(format(zf::format_args<"{:.4}">(zn::IpAddr(zn::Ipv6Addr::LOCALHOST))), "::1");
    EXPECT_EQ(format(zf::format_args<"{:.2}">(zn::IpAddr(zn::Ipv6Addr::LOCALHOST))), "::");
    zn::SocketAddrV4 v(zn::Ipv4Addr::BROADCAST, 65535);
    EXPECT_EQ(format(zf::format_args<"{:<22}|">(v)), "255.255.255.255:65535 |");
    EXPECT_EQ(format(zf::format_args<"{:?}">(zn::SocketAddr(v))), "255.255.255.255:65535");
    EXPECT_EQ(format(zf::format_args<"{}">(zn::SocketAddr(zn::IpAddr(zn::Ipv6Addr::LOCALHOST), 8))),
              "[::1]:8");
}

// A write is accepted whole or refused whole. After "abc", "def" would need 6 of 5 bytes and
// leaves nothing behind, not even "de". Room is counted in UTF-8 bytes: U+00E9 takes two and fills
// the buffer exactly, so even one more ASCII character fails.
TEST(NetDisplay, BufferRefusesWhatDoesNotFit) {
    zn::display_buffer::DisplayBuffer<5> b;
    EXPECT_TRUE(b.write_str("abc").is_ok());
    EXPECT_TRUE(b.write_str("def").is_err());
    EXPECT_EQ(std::string(b.as_str().ptr, b.as_str().len), "abc");
    EXPECT_TRUE(b.write_char(U'\u00e9').is_ok());
    EXPECT_TRUE(b.write_char(U'x').is_err());
    EXPECT_EQ(b.len(), 5u);
}

// Many rows sit on either side of a range's edge: 172.15 and 172.32 around the private 172.16 to
// 172.31, 100.128 just past the shared block, 198.20 just past benchmarking. The broadcast address
// must not count as reserved, and an empty string means that no predicate holds.
TEST(NetClassify, Ipv4) {
    struct {
        const char* a;
        const char* yes;  // u=unspecified l=loopback p=private k=link-local s=shared
                          // b=benchmarking r=reserved m=multicast B=broadcast d=documentation
                          // g=global
    } cases[] = {
        {"0.0.0.0", "u"},       {"127.0.0.1", "l"},        {"127.255.255.255", "l"},
        {"10.1.2.3", "p"},      {"172.16.0.1", "p"},       {"172.31.255.255", "p"},
        {"172.32.0.1", "g"},    {"172.15.0.1", "g"},       {"192.168.1.1", "p"},
        {"169.254.10.65", "k"}, {"100.64.0.1", "s"},       {"100.127.255.255", "s"},
        {"100.128.0.1", "g"},   {"198.18.0.1", "b"},       {"198.19.255.255", "b"},
        {"198.20.0.0", "g"},    {"240.0.0.1", "r"},        {"255.255.255.254", "r"},
        {"224.0.0.1", "mg"},    {"239.255.255.255", "mg"}, {"255.255.255.255", "B"},
        {"192.0.2.1", "d"},     {"198.51.100.7", "d"},     {"203.0.113.200", "d"},
        {"192.0.0.8", ""},      {"192.0.0.9", "g"},        {"192.0.0.10", "g"},
        {"0.1.2.3", ""},        {"8.8.8.8", "g"},          {"1.1.1.1", "g"},
    };
    for (auto& c : cases) {
        zn::Ipv4Addr a = v4(c.a);
        // Letters are added in a fixed order and compared exactly, so each row also proves that
        // the predicates it leaves out are false. A new row must list its letters in the order of
        // these checks.
        std::string got;
        if (a.is_unspecified()) got += 'u';
        if (a.is_loopback()) got += 'l';
        if (a.is_private()) got += 'p';
        if (a.is_link_local()) got += 'k';
        if (a.is_shared()) got += 's';
        if (a.is_benchmarking()) got += 'b';
        if (a.is_reserved()) got += 'r';
        if (a.is_multicast()) got += 'm';
        if (a.is_broadcast()) got += 'B';
        if (a.is_documentation()) got += 'd';
        if (a.is_global()) got += 'g';
        EXPECT_EQ(got, c.yes) << c.a;
    }
    EXPECT_EQ(v4("1.2.3.4").to_ipv6_mapped(), v6("::ffff:1.2.3.4"));
    EXPECT_EQ(v4("1.2.3.4").to_ipv6_compatible(), v6("::1.2.3.4"));
    // The first octet is the most significant byte of the number, whatever the byte order of the
    // machine.
    EXPECT_EQ(zn::Ipv4Addr::from_bits(0x7f000001), zn::Ipv4Addr::LOCALHOST);
    EXPECT_EQ(v4("1.2.3.4").to_bits(), 0x01020304u);
}

// G and g are independent. Multicast rows are global without being unicast-global, and 100::1 is
// unicast-global without being global. Neighbouring rows mark where a range ends, such as febf::1
// (link-local) against fec0::1, or 2001:3f::1 against 2001:40::1.
TEST(NetClassify, Ipv6) {
    struct {
        const char* a;
        const char* yes;  // u=unspecified l=loopback m=multicast q=unique-local
                          // k=unicast-link-local d=documentation b=benchmarking
                          // 4=ipv4-mapped G=unicast-global g=global
    } cases[] = {
        {"::", "u"},
        {"::1", "l"},
        {"ff02::1", "mg"},
        {"ff0e::1", "mg"},
        {"fc00::1", "q"},
        {"fdff::1", "q"},
        {"fe80::1", "k"},
        {"febf::1", "k"},
        {"fec0::1", "Gg"},
        {"2001:db8::1", "d"},
        {"3fff:fff::1", "d"},
        {"2001:2::1", "b"},
        {"2001:2:1::1", "G"},  // outside the benchmarking /48, inside 2001::/23
        {"::ffff:1.2.3.4", "4G"},
        {"64:ff9b::1.2.3.4", "Gg"},
        {"64:ff9b:1::1", "G"},
        {"100::1", "G"},
        {"100:0:0:1::1", "Gg"},
        {"2001::1", "G"},
        {"2001:1::1", "Gg"},
        {"2001:1::3", "Gg"},
        {"2001:1::4", "G"},
        {"2001:3::1", "Gg"},
        {"2001:4:112::1", "Gg"},
        {"2001:4:113::1", "G"},
        {"2001:20::1", "Gg"},
        {"2001:3f::1", "Gg"},
        {"2001:40::1", "G"},
        {"2001:200::1", "Gg"},
        {"5f00::1", "G"},
        {"2606:4700::1111", "Gg"},
    };
    for (auto& c : cases) {
        zn::Ipv6Addr a = v6(c.a);
        std::string got;
        if (a.is_unspecified()) got += 'u';
        if (a.is_loopback()) got += 'l';
        if (a.is_multicast()) got += 'm';
        if (a.is_unique_local()) got += 'q';
        if (a.is_unicast_link_local()) got += 'k';
        if (a.is_documentation()) got += 'd';
        if (a.is_benchmarking()) got += 'b';
        if (a.is_ipv4_mapped()) got += '4';
        if (a.is_unicast_global()) got += 'G';
        if (a.is_global()) got += 'g';
        EXPECT_EQ(got, c.yes) << c.a;
        EXPECT_EQ(a.is_unicast(), !a.is_multicast());
    }
    // The scope comes from the low four bits of the second byte, but the expected number is the
    // enumerator's position: 8 gives 5 and 0xe gives 6. Values without a named scope (0 and 6
    // here) and addresses that are not multicast give none.
    struct {
        const char* a;
        int scope;  // -1: none
    } scopes[] = {{"ff01::1", 0},  {"ff02::1", 1}, {"ff03::1", 2}, {"ff04::1", 3},
                  {"ff05::1", 4},  {"ff08::1", 5}, {"ff0e::1", 6}, {"ff00::1", -1},
                  {"ff06::1", -1}, {"fe80::1", -1}};
    for (auto& s : scopes) {
        auto got = v6(s.a).multicast_scope();
        // The cast ties the test to the order of the enumerators, so inserting or moving one
        // changes the expected numbers.
        EXPECT_EQ(got.is_some() ? static_cast<int>(*got) : -1, s.scope) << s.a;
    }
    EXPECT_EQ(format(zf::format_args<"{:?}">(zn::Ipv6MulticastScope::OrganizationLocal)),
              "OrganizationLocal");
    EXPECT_EQ(*v6("::ffff:1.2.3.4").to_ipv4_mapped(), v4("1.2.3.4"));
    EXPECT_TRUE(v6("::1.2.3.4").to_ipv4_mapped().is_none());
    // to_ipv4 takes the compatible form that to_ipv4_mapped refuses. It needs only six leading
    // zero groups there, so even ::1 converts, to 0.0.0.1.
    EXPECT_EQ(*v6("::1.2.3.4").to_ipv4(), v4("1.2.3.4"));
    EXPECT_EQ(*v6("::1").to_ipv4(), v4("0.0.0.1"));
    EXPECT_TRUE(v6("1::").to_ipv4().is_none());
    EXPECT_EQ(zn::IpAddr(v6("::ffff:1.2.3.4")).to_canonical(), zn::IpAddr(v4("1.2.3.4")));
    // Canonical form unwraps only mapped addresses; ::1 stays IPv6 although to_ipv4 would convert
    // it.
    EXPECT_EQ(zn::IpAddr(v6("::1")).to_canonical(), zn::IpAddr(v6("::1")));
    EXPECT_EQ(zn::Ipv6Addr::from_bits(1), zn::Ipv6Addr::LOCALHOST);
    EXPECT_EQ(v6("1::").segments().s[0], 1);
}

TEST(NetClassify, EitherFamilyAndOrder) {
    zn::IpAddr a(v4("127.0.0.1")), b(v6("::1")), c(v4("224.1.1.1"));
    EXPECT_TRUE(a.is_loopback() && b.is_loopback() && !c.is_loopback());
    EXPECT_TRUE(c.is_multicast() && c.is_global() && !a.is_global());
    EXPECT_TRUE(zn::IpAddr(v4("192.0.2.1")).is_documentation());
    EXPECT_TRUE(zn::IpAddr(v6("2001:2::")).is_benchmarking());
    EXPECT_TRUE(zn::IpAddr(zn::Ipv6Addr::UNSPECIFIED).is_unspecified());
    EXPECT_TRUE(a < b && c < b && a < c);
    EXPECT_NE(zn::IpAddr(v4("0.0.0.1")), zn::IpAddr(v6("::1")));
}

TEST(NetBits, AndOrNotOctetByOctet) {
    // In the third octet 77 is 0x4d, and masking with 240 (0xf0) leaves 0x40, which is 64.
    zn::Ipv4Addr a = v4("192.168.77.5");
    a &= v4("255.255.240.0");
    EXPECT_EQ(a, v4("192.168.64.0"));
    a |= v4("0.0.0.255");
    EXPECT_EQ(a, v4("192.168.64.255"));
    EXPECT_EQ(~v4("255.0.255.0"), v4("0.255.0.255"));
    zn::Ipv6Addr b = v6("2001:db8:1234:5678::1");
    // The mask keeps the first 40 bits, so the third group 1234 becomes 1200 and all later groups
    // become zero.
    b &= v6("ffff:ffff:ff00::");
    EXPECT_EQ(b, v6("2001:db8:1200::"));
    b |= v6("::ff:ff");
    EXPECT_EQ(b, v6("2001:db8:1200::ff:ff"));
    EXPECT_EQ(v6("::1") | v6("1::"), v6("1::1"));
    EXPECT_EQ(v6("f::f") & v6("1::1"), v6("1::1"));
}

}  // namespace
