// The driver's `ip.parse`: each kind, both answers and the malformed requests.
#include <gtest/gtest.h>

#include "conform_support.hpp"

namespace {

using conform_test::Batch;
using conform_test::hex;
using conform_test::run_and_compare;

// "err" means that the text was refused as an address, "bad" that the request itself was
// malformed.
TEST(ConformNet, IpParse) {
    Batch b;
    // The text travels as hexadecimal, so it may hold a NUL or be empty without disturbing the
    // tab-separated request.
    auto add = [&](const char* kind, const std::string& text, const std::string& response) {
        b.add(std::string("ip.parse\t") + kind + "\t" + hex(text), response);
    };
    add("v4", "1.2.3.4", "ok\t1.2.3.4");
    add("v4", "01.2.3.4", "err\tinvalid IPv4 address syntax");
    add("v6", "0:0:0:0:0:0:0:1", "ok\t::1");
    add("v6", "::ffff:1.2.3.4", "ok\t::ffff:1.2.3.4");
    add("v6", "1.2.3.4::", "err\tinvalid IPv6 address syntax");
    add("any", "1.2.3.4x", "err\tinvalid IP address syntax");
    add("any", "ABCD::", "ok\tabcd::");
    add("sock", "[fe80::1%3]:443", "ok\t[fe80::1%3]:443");
    add("sock", "1.2.3.4:080", "ok\t1.2.3.4:80");
    add("sock", "1.2.3.4:65536", "err\tinvalid socket address syntax");
    add("sock4", "[::1]:1", "err\tinvalid IPv4 socket address syntax");
    add("sock6", "[::1]:1", "ok\t[::1]:1");
    add("sock6", "[fe80::1%]:1", "err\tinvalid IPv6 socket address syntax");
    add("v4", std::string("1.2.3.4\0", 8), "err\tinvalid IPv4 address syntax");
    add("v6", "", "err\tinvalid IPv6 address syntax");
    add("v5", "1.2.3.4", "bad\tunknown address kind");
    // These bypass `add`, which would encode zz as valid hexadecimal and supply the missing field.
    b.add("ip.parse\tv4\tzz", "bad\tinvalid hex");
    b.add("ip.parse\tv4", "bad\twrong number of arguments");
    run_and_compare(b);
}

}  // namespace
