// Turning texts and (host, port) pairs into socket addresses: what reaches
// getaddrinfo (wrapped by a definition in this program, which the library
// reaches through the PLT), the errors of each form, and the host name. Only
// "localhost" is ever resolved for real.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../core/format_to_string.hpp"
#include "std/src/net/mod.hpp"

namespace {

// These tests turn address texts, host and port pairs and typed addresses into socket addresses,
// then compare the outcome as text. The interposed getaddrinfo logs the host name and socket type
// it is given, then either returns a canned failure or passes "localhost" on to the C library.
// From that log a test can tell whether a form was parsed locally or went to the resolver. The log
// is shared by the whole program, so a test that inspects it clears it first.
std::vector<std::string> lookups;
int last_socktype = -1;
constexpr const char* FAIL_NONAME = "no-such-host.zelk.invalid";
constexpr const char* FAIL_SYSTEM = "system-failure.zelk.invalid";

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // RTLD_NEXT finds the definition that comes after this program's own, so the wrapper reaches
    // the C library instead of calling itself. The static keeps the pointer after the first call.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    lookups.push_back(node != nullptr ? node : "(null)");
    // -1 marks a call that passed no hints.
    last_socktype = hints != nullptr ? hints->ai_socktype : -1;
    if (std::strcmp(node, FAIL_NONAME) == 0) return EAI_NONAME;
    if (std::strcmp(node, FAIL_SYSTEM) == 0) {
        // EAI_SYSTEM tells the caller to look in errno, so errno has to be set before the return.
        // The Errors test expects to find this same EMFILE in raw_os_error().
        errno = EMFILE;
        return EAI_SYSTEM;
    }
    // Nothing but the local name leaves this program.
    if (std::strcmp(node, "localhost") != 0) return EAI_FAIL;
    return real(node, service, hints, res);
}

namespace {

namespace zn = zelk::std::net;
namespace zf = zelk::core::fmt;
using zelk::std::io::ErrorKind;
using zelk_test::format;

std::string error_text(const zelk::std::io::Error& e) { return format(zf::format_args<"{}">(e)); }

// Flattens both outcomes into a list of strings: the addresses in iteration order, or a single
// "err ..." entry. One EXPECT_EQ can then check success and failure alike.
std::vector<std::string> resolved(zelk::std::io::Result<zn::SocketAddrs> r) {
    std::vector<std::string> out;
    if (r.is_err()) {
        out.push_back("err " + error_text(r.error()));
        return out;
    }
    for (auto a = r.value().next(); a.is_some(); a = r.value().next())
        out.push_back(format(zf::format_args<"{}">(*a)));
    return out;
}

using V = std::vector<std::string>;

TEST(ToSocketAddrs, AddressTextsNeverReachTheResolver) {
    lookups.clear();
    EXPECT_EQ(resolved(zn::to_socket_addrs("127.0.0.1:80")), V{"127.0.0.1:80"});
    EXPECT_EQ(resolved(zn::to_socket_addrs("[::1]:8080")), V{"[::1]:8080"});
    // The scope id after the percent sign has to survive both parsing and printing.
    EXPECT_EQ(resolved(zn::to_socket_addrs("[fe80::1%2]:1")), V{"[fe80::1%2]:1"});
    EXPECT_EQ(resolved(zn::to_socket_addrs("10.0.0.1", 443)), V{"10.0.0.1:443"});
    EXPECT_EQ(resolved(zn::to_socket_addrs("::1", 443)), V{"[::1]:443"});
    EXPECT_EQ(resolved(zn::to_socket_addrs(zn::IpAddr(zn::Ipv4Addr::LOCALHOST), 9)),
              V{"127.0.0.1:9"});
    EXPECT_EQ(resolved(zn::to_socket_addrs(zn::SocketAddrV6(zn::Ipv6Addr::LOCALHOST, 1, 0, 3))),
              V{"[::1%3]:1"});
    EXPECT_TRUE(lookups.empty());
}

TEST(ToSocketAddrs, HostNamesGoToTheResolver) {
    lookups.clear();
    auto r = resolved(zn::to_socket_addrs("localhost:80"));
    ASSERT_EQ(lookups, V{"localhost"});
    // Asking for one socket type keeps the resolver from listing the same address once per type.
    EXPECT_EQ(last_socktype, SOCK_STREAM);
    ASSERT_FALSE(r.empty());
    for (const auto& a : r) {
        auto parsed =
            zelk::core::net::parser::from_str<zn::SocketAddr>(zelk::Str(a.data(), a.size()));
        ASSERT_TRUE(parsed.is_ok()) << a;
        EXPECT_TRUE(parsed.value().ip().is_loopback()) << a;
        EXPECT_EQ(parsed.value().port(), 80) << a;  // the port asked for, not the resolver's
    }
    // How many addresses "localhost" has depends on the machine, so later lookups are compared
    // with the first count rather than with a fixed number.
    EXPECT_EQ(resolved(zn::to_socket_addrs("localhost", 443)).size(), r.size());
    // A leading plus sign is accepted in a port, unlike the minus sign and the trailing space in
    // the Errors table.
    EXPECT_EQ(resolved(zn::to_socket_addrs("localhost:+7")).size(), r.size());
}

TEST(ToSocketAddrs, Errors) {
    lookups.clear();
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"localhost", "err invalid socket address"}, {"localhost:99999", "err invalid port value"},
        {"localhost:", "err invalid port value"},    {"localhost:-1", "err invalid port value"},
        {"localhost:8 ", "err invalid port value"},  {"1.2.3.4:65536", "err invalid port value"},
    };
    for (auto& c : cases) EXPECT_EQ(resolved(zn::to_socket_addrs(c.text)), V{c.want}) << c.text;
    EXPECT_TRUE(lookups.empty());

    // The resolver's own message, and its system error.
    EXPECT_EQ(
        resolved(zn::to_socket_addrs(FAIL_NONAME, 1)),
        V{std::string("err failed to lookup address information: ") + gai_strerror(EAI_NONAME)});
    auto e = zn::to_socket_addrs(FAIL_NONAME, 1);
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error().kind(), ErrorKind::Uncategorized);
    // The temporary string lives until the end of this full expression, so the pointer from
    // c_str() stays valid during the call.
    auto sys = zn::to_socket_addrs(std::string(FAIL_SYSTEM).append(":5").c_str());
    ASSERT_TRUE(sys.is_err());
    // If no OS code were stored, the 0 would differ from EMFILE and fail the check.
    EXPECT_EQ(sys.error().raw_os_error().unwrap_or(0), EMFILE);

    // A NUL cannot reach the resolver; a long name goes through the heap.
    lookups.clear();
    // The length is given by hand, 5 + 1 + 4 = 10, because a strlen-based length would stop at the
    // NUL and hide the bytes after it.
    auto nul = zn::to_socket_addrs(zelk::Str("local\0host", 10), 80);
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(nul.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(error_text(nul.error()), "file name contained an unexpected NUL byte");
    EXPECT_TRUE(lookups.empty());
    std::string long_name(1000, 'a');
    EXPECT_TRUE(zn::to_socket_addrs(long_name.c_str(), 80).is_err());
    ASSERT_EQ(lookups.size(), 1u);
    // The wrapper answers EAI_FAIL for this name, so the call fails, but the logged text shows
    // that all 1000 characters arrived uncut.
    EXPECT_EQ(lookups[0], long_name);
}

TEST(Hostname, IsWhatTheSystemSays) {
    // The zeroed array and the byte held back below keep the text terminated even if gethostname
    // fills the whole length it was given.
    char want[1024] = {};
    ASSERT_EQ(gethostname(want, sizeof want - 1), 0);
    auto got = zn::hostname();
    ASSERT_TRUE(got.is_ok());
    // Building the string from pointer and length means a stray NUL counted in the result would
    // make the comparison fail.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(got.value().as_bytes().ptr), got.value().len()),
        want);
}

}  // namespace
