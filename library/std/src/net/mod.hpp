// Networking: TCP and UDP sockets, socket address resolution, and the host
// name.
#pragma once

#include "std/src/net/socket_addr.hpp"
#include "std/src/net/tcp.hpp"
#include "std/src/net/udp.hpp"

namespace zelk::std::net {

using common::Shutdown;
using core::net::AddrParseError;
using core::net::IpAddr;
using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using core::net::Ipv6MulticastScope;
using core::net::SocketAddr;
using core::net::SocketAddrV4;
using core::net::SocketAddrV6;
using socket_addr::SocketAddrs;
using socket_addr::to_socket_addrs;
using tcp::Incoming;
using tcp::IntoIncoming;
using tcp::TcpListener;
using tcp::TcpStream;
using udp::UdpSocket;

// The system's host name (gethostname).
inline io::Result<ffi::os_str::OsString> hostname() {
    return sys::net::connection::socket::hostname();
}

}  // namespace zelk::std::net
