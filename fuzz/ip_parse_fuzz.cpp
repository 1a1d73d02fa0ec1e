// Address parsing: IPv4 and IPv6 against inet_pton, the either-family parser
// against the two, and every parse that succeeds printed and parsed back to
// the same value. The whole input is the text. Any difference aborts.
// Only the replay build runs it: clang 14 cannot compile `Option` of a
// 16-byte address (conditionally trivial members), so fuzz/build.sh leaves
// it out.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/src/net/display_buffer.hpp"
#include "core/src/net/parser.hpp"

namespace {

namespace zn = zelk::core::net;
namespace zp = zelk::core::net::parser;

template <class T>
void round_trip(const T& v) {
    zn::display_buffer::DisplayBuffer<58> buf;
    auto f = zelk::core::fmt::Formatter::new_(buf);
    if (fmt_display(v, f).is_err()) std::abort();
    zelk::Str s = buf.as_str();
    auto back = zp::parse_ascii<T>({s.bytes(), s.len});
    if (back.is_err() || !(back.value() == v)) std::abort();
}

template <class T>
void parse_and_round_trip(zelk::Slice<const zelk::u8> in) {
    auto r = zp::parse_ascii<T>(in);
    if (r.is_ok()) round_trip(r.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zelk::Slice<const zelk::u8> in{data, size};
    std::string text(reinterpret_cast<const char*>(data), size);
    bool has_nul = std::memchr(data, 0, size) != nullptr;

    auto v4 = zp::parse_ascii<zn::Ipv4Addr>(in);
    auto v6 = zp::parse_ascii<zn::Ipv6Addr>(in);
    if (!has_nul) {
        unsigned char want4[4], want6[16];
        bool ok4 = inet_pton(AF_INET, text.c_str(), want4) == 1;
        bool ok6 = inet_pton(AF_INET6, text.c_str(), want6) == 1;
        if (ok4 != v4.is_ok() || ok6 != v6.is_ok()) std::abort();
        if (ok4 && std::memcmp(v4.value().octets(), want4, 4) != 0) std::abort();
        if (ok6 && std::memcmp(v6.value().octets(), want6, 16) != 0) std::abort();
    }
    auto ip = zp::parse_ascii<zn::IpAddr>(in);
    if (ip.is_ok() != (v4.is_ok() || v6.is_ok())) std::abort();
    if (v4.is_ok()) round_trip(v4.value());
    if (v6.is_ok()) round_trip(v6.value());
    parse_and_round_trip<zn::SocketAddrV4>(in);
    parse_and_round_trip<zn::SocketAddrV6>(in);
    parse_and_round_trip<zn::SocketAddr>(in);
    return 0;
}
