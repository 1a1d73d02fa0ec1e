// TCP: `TcpStream`, a connection, and `TcpListener`, a socket that accepts
// them. `connect` and `bind` take any form of `to_socket_addrs` and try its
// addresses in turn.
#pragma once

#include "std/src/net/common.hpp"
#include "std/src/net/socket_addr.hpp"
#include "std/src/sys/net/connection/socket/mod.hpp"

namespace zelk::std::net::tcp {

using common::Duration;
using common::Shutdown;
using common::Socket;
using socket_addr::SocketAddr;
namespace sys_ip = sys::net::connection::socket;

// One connection. Options are set on the socket itself, so a change made through one handle also
// shows in handles from try_clone.
class TcpStream : public common::StreamBase<TcpStream> {
public:
    explicit TcpStream(Socket s) : StreamBase(static_cast<Socket&&>(s)) {}

    // Makes one attempt for each resolved address and keeps the first that connects. When all
    // fail, only the last address's error is returned.
    template <class... A>
    static io::Result<TcpStream> connect(const A&... addr) {
        return socket_addr::each_addr(
            [](const SocketAddr& a) -> io::Result<TcpStream> {
                return wrap(sys_ip::tcp_connect(a));
            },
            addr...);
    }
    // At most `timeout` for the connection to complete ("connection timed
    // out" after it); a zero timeout is refused unless connect(2) completes
    // at once.
    static io::Result<TcpStream> connect_timeout(const SocketAddr& addr, Duration timeout) {
        // Takes a single SocketAddr, so there is no name lookup and no second address to fall back
        // on: the timeout covers one attempt.
        return wrap(sys_ip::tcp_connect_timeout(addr, timeout));
    }

    // Asked of the socket on each call rather than remembered from connect, so a stream made by
    // from_raw_fd can answer too.
    io::Result<SocketAddr> peer_addr() const { return sys_ip::peer_addr(socket_); }
    io::Result<SocketAddr> local_addr() const { return sys_ip::socket_addr(socket_); }

    io::Result<void> set_linger(const Option<Duration>& l) const { return socket_.set_linger(l); }
    io::Result<Option<Duration>> linger() const { return socket_.linger(); }
    // On sends small writes at once instead of gathering them while earlier data is unacknowledged
    // (TCP_NODELAY).
    io::Result<void> set_nodelay(bool on) const {
        return socket_.set_flag(Socket::Flag::NoDelay, on);
    }
    io::Result<bool> nodelay() const { return socket_.flag(Socket::Flag::NoDelay); }
    io::Result<void> set_keepalive(bool on) const {
        return socket_.set_flag(Socket::Flag::KeepAlive, on);
    }
    io::Result<bool> keepalive() const { return socket_.flag(Socket::Flag::KeepAlive); }
    io::Result<void> set_ttl(u32 ttl) const { return socket_.set_number(Socket::Number::Ttl, ttl); }
    io::Result<u32> ttl() const { return socket_.number(Socket::Number::Ttl); }
    // On Linux this is not permanent: the kernel may leave quick-ack mode by itself, so quickack()
    // can later differ from what was set.
    io::Result<void> set_quickack(bool on) const {
        return socket_.set_flag(Socket::Flag::QuickAck, on);
    }
    io::Result<bool> quickack() const { return socket_.flag(Socket::Flag::QuickAck); }
    io::Result<void> set_deferaccept(Duration d) const { return socket_.set_deferaccept(d); }
    io::Result<Duration> deferaccept() const { return socket_.deferaccept(); }

private:
    // Moves the socket or the error across, so the descriptor keeps exactly one owner.
    static io::Result<TcpStream> wrap(io::Result<Socket> s) {
        if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
        return Ok(TcpStream(static_cast<Socket&&>(s.value())));
    }
};

// Declared ahead because Incoming holds just a pointer to it. Incoming::next() calls accept(), so
// its body has to come after the full class.
class TcpListener;

// Each step accepts one connection; it never ends.
class Incoming {
public:
    explicit Incoming(const TcpListener& l) : listener_(&l) {}
    inline Option<io::Result<TcpStream>> next();

private:
    // Borrowed: the listener must outlive this iterator and stay where it is, since after a move
    // the pointer would still name the old object.
    const TcpListener* listener_;
};

// The peer address comes from the accept itself, so the caller needs no peer_addr() call.
struct TcpAccepted {
    TcpStream stream;
    SocketAddr addr;
};

class TcpListener : public common::SocketBase<TcpListener> {
public:
    explicit TcpListener(Socket s) : SocketBase(static_cast<Socket&&>(s)) {}

    // SO_REUSEADDR, bind and listen with a backlog of 128.
    template <class... A>
    static io::Result<TcpListener> bind(const A&... addr) {
        // Stops at the first address that binds, so a host name with several addresses gives a
        // listener on just one of them.
        return socket_addr::each_addr(
            [](const SocketAddr& a) -> io::Result<TcpListener> {
                auto s = sys_ip::tcp_bind(a);
                if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
                return Ok(TcpListener(static_cast<Socket&&>(s.value())));
            },
            addr...);
    }

    // Waits for a connection, unless the socket is non-blocking; then it fails at once when none
    // is pending.
    io::Result<TcpAccepted> accept() const {
        auto a = sys_ip::tcp_accept(socket_);
        if (a.is_err()) return Err(static_cast<io::Error&&>(a.error()));
        // The move takes only the socket out of the result, so addr can still be read after it.
        return Ok(TcpAccepted{TcpStream(static_cast<Socket&&>(a.value().socket)), a.value().addr});
    }
    Incoming incoming() const { return Incoming(*this); }

    io::Result<SocketAddr> local_addr() const { return sys_ip::socket_addr(socket_); }
    io::Result<void> set_ttl(u32 ttl) const { return socket_.set_number(Socket::Number::Ttl, ttl); }
    io::Result<u32> ttl() const { return socket_.number(Socket::Number::Ttl); }
    io::Result<void> set_only_v6(bool on) const {
        return socket_.set_flag(Socket::Flag::OnlyV6, on);
    }
    io::Result<bool> only_v6() const { return socket_.flag(Socket::Flag::OnlyV6); }
};

// A failed accept is an item and not the end: the error sits inside Some, and the caller decides
// whether to go on. A lasting failure, such as having no descriptors left, therefore comes back on
// each step. The peer address is dropped; peer_addr() on the stream gets it again.
Option<io::Result<TcpStream>> Incoming::next() {
    auto a = listener_->accept();
    if (a.is_err()) return Some(io::Result<TcpStream>(Err(static_cast<io::Error&&>(a.error()))));
    return Some(io::Result<TcpStream>(Ok(static_cast<TcpStream&&>(a.value().stream))));
}

// The listener owned by its iterator.
class IntoIncoming {
public:
    explicit IntoIncoming(TcpListener l) : listener_(static_cast<TcpListener&&>(l)) {}
    // Makes a new Incoming for each step. A stored one would point into the old object once this
    // iterator is moved.
    Option<io::Result<TcpStream>> next() { return Incoming(listener_).next(); }

private:
    TcpListener listener_;
};

// TcpStream { addr: .., peer: .., fd: .. }, each address only when known.
ZELK_EXPORT core::fmt::Result fmt_debug(const TcpStream& s, core::fmt::Formatter& f);
// TcpListener { addr: .., fd: .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const TcpListener& s, core::fmt::Formatter& f);

}  // namespace zelk::std::net::tcp
