// UDP: `UdpSocket`, datagrams to and from any address or one connected
// peer.
#pragma once

#include "std/src/net/common.hpp"
#include "std/src/net/socket_addr.hpp"
#include "std/src/sys/net/connection/socket/mod.hpp"

namespace zelk::std::net::udp {

using common::Socket;
using socket_addr::SocketAddr;
namespace sys_ip = sys::net::connection::socket;
using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using sys_ip::Received;

// One socket serves two styles: send_to and recv_from deal with the other end per datagram, while
// send relies on a peer fixed by connect.
class UdpSocket : public common::SocketBase<UdpSocket> {
public:
    explicit UdpSocket(Socket s) : SocketBase(static_cast<Socket&&>(s)) {}

    template <class... A>
    static io::Result<UdpSocket> bind(const A&... addr) {
        // The first address that binds wins. With port 0 the system picks a free port, which
        // local_addr() then reports.
        return socket_addr::each_addr(
            [](const SocketAddr& a) -> io::Result<UdpSocket> {
                auto s = sys_ip::udp_bind(a);
                if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
                return Ok(UdpSocket(static_cast<Socket&&>(s.value())));
            },
            addr...);
    }
    // The peer of `send` and `recv`, and the only sender `recv` takes.
    template <class... A>
    io::Result<void> connect(const A&... addr) const {
        // Connecting a datagram socket sends nothing; it only records the peer, so success does
        // not show that anyone listens there. A later call replaces the peer.
        return socket_addr::each_addr(
            [this](const SocketAddr& a) { return sys_ip::udp_connect(socket_, a); }, addr...);
    }
    // To the first address that the form names.
    template <class... A>
    io::Result<usize> send_to(Slice<const u8> buf, const A&... addr) const {
        // Resolves on every call, so a host name can cost a lookup per datagram; passing a
        // SocketAddr avoids that. Unlike connect, a failed send does not move on to the next
        // address.
        auto addrs = socket_addr::to_socket_addrs(addr...);
        if (addrs.is_err()) return Err(static_cast<io::Error&&>(addrs.error()));
        auto first = addrs.value().next();
        // A lookup can succeed with an empty list, so this check must come before *first is read.
        if (first.is_none()) return Err(socket_addr::no_addresses());
        return sys_ip::udp_send_to(socket_, buf, *first);
    }
    // Each call is one datagram, and it fails while no peer is connected.
    io::Result<usize> send(Slice<const u8> buf) const { return socket_.write(buf); }
    // Takes one datagram per call; what does not fit in buf is lost, so size the buffer for the
    // largest expected.
    io::Result<usize> recv(Slice<u8> buf) const { return socket_.read(buf); }
    io::Result<usize> peek(Slice<u8> buf) const { return socket_.peek(buf); }
    io::Result<Received> recv_from(Slice<u8> buf) const {
        return sys_ip::udp_recv_from(socket_, buf, false);
    }
    // Same call as recv_from, but true leaves the datagram queued for the next receive.
    io::Result<Received> peek_from(Slice<u8> buf) const {
        return sys_ip::udp_recv_from(socket_, buf, true);
    }

    io::Result<SocketAddr> peer_addr() const { return sys_ip::peer_addr(socket_); }
    io::Result<SocketAddr> local_addr() const { return sys_ip::socket_addr(socket_); }

    // Sending to a broadcast address is refused until this is on.
    io::Result<void> set_broadcast(bool on) const {
        return socket_.set_flag(Socket::Flag::Broadcast, on);
    }
    io::Result<bool> broadcast() const { return socket_.flag(Socket::Flag::Broadcast); }
    // Whether multicasts sent from here are also delivered to members on this host.
    io::Result<void> set_multicast_loop_v4(bool on) const {
        return socket_.set_flag(Socket::Flag::MulticastLoopV4, on);
    }
    io::Result<bool> multicast_loop_v4() const {
        return socket_.flag(Socket::Flag::MulticastLoopV4);
    }
    io::Result<void> set_multicast_loop_v6(bool on) const {
        return socket_.set_flag(Socket::Flag::MulticastLoopV6, on);
    }
    io::Result<bool> multicast_loop_v6() const {
        return socket_.flag(Socket::Flag::MulticastLoopV6);
    }
    // Separate from set_ttl, which does not affect multicast. The system default of 1 keeps
    // datagrams on the local network.
    io::Result<void> set_multicast_ttl_v4(u32 ttl) const {
        return socket_.set_number(Socket::Number::MulticastTtlV4, ttl);
    }
    io::Result<u32> multicast_ttl_v4() const {
        return socket_.number(Socket::Number::MulticastTtlV4);
    }
    io::Result<void> set_ttl(u32 ttl) const { return socket_.set_number(Socket::Number::Ttl, ttl); }
    io::Result<u32> ttl() const { return socket_.number(Socket::Number::Ttl); }
    io::Result<void> set_only_v6(bool on) const {
        return socket_.set_flag(Socket::Flag::OnlyV6, on);
    }
    io::Result<bool> only_v6() const { return socket_.flag(Socket::Flag::OnlyV6); }
    io::Result<void> join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const {
        return socket_.multicast_v4(group.octets(), interface.octets(), true);
    }
    // Give the same group and interface as in the join. Closing the last handle to the socket also
    // ends its memberships.
    io::Result<void> leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const {
        return socket_.multicast_v4(group.octets(), interface.octets(), false);
    }
    // Here the interface is an index, not an address, and 0 lets the system choose.
    io::Result<void> join_multicast_v6(const Ipv6Addr& group, u32 interface) const {
        return socket_.multicast_v6(group.octets(), interface, true);
    }
    io::Result<void> leave_multicast_v6(const Ipv6Addr& group, u32 interface) const {
        return socket_.multicast_v6(group.octets(), interface, false);
    }
};

// UdpSocket { addr: .., fd: .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const UdpSocket& s, core::fmt::Formatter& f);

}  // namespace zelk::std::net::udp
