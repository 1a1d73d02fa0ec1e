// `ToSocketAddrs`: the forms that name socket addresses (an address, an IP
// address and a port, a host name and a port, or "host:port" text), turned
// into the addresses in resolver order. Host names go to getaddrinfo; text
// that is already an address never does.
#pragma once

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/net/parser.hpp"
#include "std/src/io/error.hpp"

namespace zelk::std::net::socket_addr {

using core::net::IpAddr;
using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using core::net::SocketAddr;
using core::net::SocketAddrV4;
using core::net::SocketAddrV6;

// The resolved addresses, iterated in order.
class SocketAddrs {
public:
    SocketAddrs() = default;
    explicit SocketAddrs(::zelk::alloc::vec::Vec<SocketAddr> v)
        : v_(static_cast<decltype(v)&&>(v)) {}
    Option<SocketAddr> next() {
        if (i_ == v_.len()) return None;
        return Some(v_.as_ptr()[i_++]);
    }
    Slice<const SocketAddr> as_slice() const { return {v_.as_ptr() + i_, v_.len() - i_}; }
    usize len() const { return v_.len() - i_; }

private:
    ::zelk::alloc::vec::Vec<SocketAddr> v_;
    usize i_ = 0;
};

ZELK_EXPORT io::Result<SocketAddrs> to_socket_addrs(const SocketAddr& a);
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV4& a) {
    return to_socket_addrs(SocketAddr(a));
}
inline io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV6& a) {
    return to_socket_addrs(SocketAddr(a));
}
inline io::Result<SocketAddrs> to_socket_addrs(IpAddr ip, u16 port) {
    return to_socket_addrs(SocketAddr(ip, port));
}
inline io::Result<SocketAddrs> to_socket_addrs(Ipv4Addr ip, u16 port) {
    return to_socket_addrs(SocketAddr(SocketAddrV4(ip, port)));
}
inline io::Result<SocketAddrs> to_socket_addrs(Ipv6Addr ip, u16 port) {
    return to_socket_addrs(SocketAddr(SocketAddrV6(ip, port)));
}
// An IP address as text with the port, or a host name resolved (a NUL byte
// in it is the InvalidInput error of C strings).
ZELK_EXPORT io::Result<SocketAddrs> to_socket_addrs(Str host, u16 port);
inline io::Result<SocketAddrs> to_socket_addrs(const ::zelk::alloc::string::String& host,
                                               u16 port) {
    return to_socket_addrs(host.as_str(), port);
}
// "address:port" text, or "host:port" split at the last ":" ("invalid
// socket address" without one, "invalid port value" for a port that is not
// a 16-bit decimal number).
ZELK_EXPORT io::Result<SocketAddrs> to_socket_addrs(Str text);
inline io::Result<SocketAddrs> to_socket_addrs(const ::zelk::alloc::string::String& text) {
    return to_socket_addrs(text.as_str());
}
inline io::Result<SocketAddrs> to_socket_addrs(const char* text) {
    return to_socket_addrs(Str::from_cstr(text));
}
inline io::Result<SocketAddrs> to_socket_addrs(const char* host, u16 port) {
    return to_socket_addrs(Str::from_cstr(host), port);
}
ZELK_EXPORT io::Result<SocketAddrs> to_socket_addrs(Slice<const SocketAddr> addrs);

// "could not resolve to any addresses" (InvalidInput).
ZELK_EXPORT io::Error no_addresses();

// Runs `op` on each address in turn until one succeeds; the last failure
// otherwise.
template <class Op, class... A>
auto each_addr(Op op, const A&... addr) -> decltype(op(::std::declval<const SocketAddr&>())) {
    auto addrs = to_socket_addrs(addr...);
    if (addrs.is_err()) return Err(static_cast<io::Error&&>(addrs.error()));
    Option<io::Error> last = None;
    for (const SocketAddr& a : addrs.value().as_slice()) {
        auto r = op(a);
        if (r.is_ok()) return r;
        last = Option<io::Error>(static_cast<io::Error&&>(r.error()));
    }
    if (last.is_some()) return Err(static_cast<io::Error&&>(*last));
    return Err(no_addresses());
}

}  // namespace zelk::std::net::socket_addr
