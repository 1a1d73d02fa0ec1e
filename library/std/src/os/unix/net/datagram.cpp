/*
 * Creates Unix datagram sockets and moves datagrams with their addresses. The path forms turn the
 * path into a SocketAddr through with_pathname and pass it on, so an invalid path fails before the
 * operation runs. Receiving goes the other way: the raw address that the kernel stored is
 * converted back by from_parts.
 */
#include "std/src/os/unix/net/datagram.hpp"

#include <sys/socket.h>

namespace zelk::std::os::unix::net::datagram {

namespace {

io::Result<RecvFrom> recv_from_with(const Socket& s, Slice<u8> buf, bool peek) {
    sys::net::connection::socket::unix::AddrStorage st;
    auto n = s.recv_from(buf, peek, st);
    if (n.is_err()) return Err(static_cast<io::Error&&>(n.error()));
    // A sender without a bound address shows up as unnamed, not as an error.
    auto a = SocketAddr::from_parts(st.bytes, st.len);
    if (a.is_err()) return Err(static_cast<io::Error&&>(a.error()));
    return Ok(RecvFrom{n.value(), a.value()});
}

}  // namespace

io::Result<UnixDatagram> UnixDatagram::unbound() {
    auto s = Socket::new_raw(AF_UNIX, SOCK_DGRAM);
    if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
    return Ok(UnixDatagram(static_cast<Socket&&>(s.value())));
}

io::Result<UnixDatagram> UnixDatagram::bind(Path path) {
    return addr::with_pathname(path, [](const SocketAddr& a) { return bind_addr(a); });
}

io::Result<UnixDatagram> UnixDatagram::bind_addr(const SocketAddr& addr) {
    auto d = unbound();
    // Already the result type, so the error passes on unchanged.
    if (d.is_err()) return d;
    auto b = d.value().socket_.bind_raw(addr.as_raw(), addr.raw_len());
    if (b.is_err()) return Err(static_cast<io::Error&&>(b.error()));
    return d;
}

io::Result<UnixDatagram::Pair> UnixDatagram::pair() {
    auto p = Socket::new_pair(AF_UNIX, SOCK_DGRAM);
    if (p.is_err()) return Err(static_cast<io::Error&&>(p.error()));
    // Both sockets are moved out, so each end has its own owner.
    return Ok(Pair{UnixDatagram(static_cast<Socket&&>(p.value().first)),
                   UnixDatagram(static_cast<Socket&&>(p.value().second))});
}

io::Result<void> UnixDatagram::connect(Path path) const {
    return addr::with_pathname(path, [this](const SocketAddr& a) { return connect_addr(a); });
}

io::Result<void> UnixDatagram::connect_addr(const SocketAddr& addr) const {
    return socket_.connect_raw(addr.as_raw(), addr.raw_len(), false, false);
}

io::Result<usize> UnixDatagram::send_to(Slice<const u8> buf, Path path) const {
    // The captured references stay valid because with_pathname runs the lambda before it returns.
    return addr::with_pathname(path, [&](const SocketAddr& a) { return send_to_addr(buf, a); });
}

io::Result<RecvFrom> UnixDatagram::recv_from(Slice<u8> buf) const {
    return recv_from_with(socket_, buf, false);
}

io::Result<RecvFrom> UnixDatagram::peek_from(Slice<u8> buf) const {
    return recv_from_with(socket_, buf, true);
}

io::Result<usize> UnixDatagram::send_vectored_with_ancillary_to(Slice<const io::IoSlice> bufs,
                                                                SocketAncillary& ancillary,
                                                                Path path) const {
    return addr::with_pathname(path, [&](const SocketAddr& a) {
        // The address lives in with_pathname's frame, which outlasts the call that reads it.
        return ancillary::send_vectored_with_ancillary_to(socket_, &a, bufs, ancillary);
    });
}

core::fmt::Result fmt_debug(const UnixDatagram& s, core::fmt::Formatter& f) {
    // The last argument asks for the peer, which is left out when the socket is not connected.
    return stream::debug_unix_socket(f, "UnixDatagram", s.as_raw_fd(), true);
}

}  // namespace zelk::std::os::unix::net::datagram
