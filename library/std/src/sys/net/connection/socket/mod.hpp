// The IP socket layer: socket addresses to and from the kernel's forms, host
// name resolution over getaddrinfo, and the single-address operations that
// the TCP and UDP types are built on.
#pragma once

#include "core/src/net/socket_addr.hpp"
#include "std/src/ffi/os_str.hpp"
#include "std/src/sys/net/connection/socket/unix.hpp"

namespace zelk::std::sys::net::connection::socket {

using core::net::IpAddr;
using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using core::net::SocketAddr;
using core::net::SocketAddrV4;
using core::net::SocketAddrV6;
using unix::AddrStorage;
using unix::Socket;

// A sockaddr_in (16 bytes) or sockaddr_in6 (28 bytes).
struct CSocketAddr {
    alignas(4) u8 bytes[28] = {};
    u32 len = 0;
};
ZELK_EXPORT CSocketAddr socket_addr_to_c(const SocketAddr& addr);
// An address the kernel returned: family 2 needs 16 bytes and family 10
// needs 28 (a shorter length is a broken invariant and panics); any other
// family is "invalid argument".
ZELK_EXPORT io::Result<SocketAddr> socket_addr_from_c(
    const u8* storage, usize len, SourceLocation loc = SourceLocation::current());

ZELK_EXPORT io::Result<SocketAddr> socket_addr(const Socket& s);
ZELK_EXPORT io::Result<SocketAddr> peer_addr(const Socket& s);

// The answers of one getaddrinfo call, IPv4 and IPv6 only, each with the
// port asked for. Frees the list when dropped.
class LookupHost {
public:
    LookupHost(LookupHost&& o) : head_(o.head_), cur_(o.cur_), port_(o.port_) {
        o.head_ = o.cur_ = nullptr;
    }
    LookupHost& operator=(LookupHost&&) = delete;
    ZELK_EXPORT ~LookupHost();
    u16 port() const { return port_; }
    ZELK_EXPORT Option<SocketAddr> next(SourceLocation loc = SourceLocation::current());

private:
    friend io::Result<LookupHost> lookup_host(const char*, u16);
    LookupHost(void* head, u16 port) : head_(head), cur_(head), port_(port) {}
    void* head_;
    void* cur_;
    u16 port_;
};
// Stream-socket answers for `host` (a C string). Resolver errors other than
// EAI_SYSTEM are "failed to lookup address information: " and the C
// library's text.
ZELK_EXPORT io::Result<LookupHost> lookup_host(const char* host, u16 port);

// A new stream socket connected to `addr` (EINTR retried, EISCONN success).
ZELK_EXPORT io::Result<Socket> tcp_connect(const SocketAddr& addr);
ZELK_EXPORT io::Result<Socket> tcp_connect_timeout(const SocketAddr& addr, core::time::Duration t);
// Bound with SO_REUSEADDR and listening with a backlog of 128.
ZELK_EXPORT io::Result<Socket> tcp_bind(const SocketAddr& addr);
struct Accepted {
    Socket socket;
    SocketAddr addr;
};
ZELK_EXPORT io::Result<Accepted> tcp_accept(const Socket& listener);

ZELK_EXPORT io::Result<Socket> udp_bind(const SocketAddr& addr);
// EINTR retried; no EISCONN rule.
ZELK_EXPORT io::Result<void> udp_connect(const Socket& s, const SocketAddr& addr);
ZELK_EXPORT io::Result<usize> udp_send_to(const Socket& s, Slice<const u8> buf,
                                          const SocketAddr& addr);
struct Received {
    usize len;
    SocketAddr from;
};
ZELK_EXPORT io::Result<Received> udp_recv_from(const Socket& s, Slice<u8> buf, bool peek);

// Name { addr: .., peer: .., fd: .. }, each address only when known (the
// peer only when asked for).
ZELK_EXPORT core::fmt::Result debug_socket(core::fmt::Formatter& f, Str name, const Socket& s,
                                           bool with_peer);

// gethostname with a growing buffer.
ZELK_EXPORT io::Result<ffi::os_str::OsString> hostname();

}  // namespace zelk::std::sys::net::connection::socket
