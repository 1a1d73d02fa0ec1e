/*
 * Opens, binds and accepts Unix stream sockets and formats Unix sockets for debug output. The path
 * forms build a SocketAddr and go on to the address forms, which make a raw socket, apply the
 * system calls in order and wrap it in its type once they have succeeded. debug_unix_socket serves
 * the datagram type as well.
 */
#include "std/src/os/unix/net/stream.hpp"

#include <sys/socket.h>

#include "core/src/fmt/builders.hpp"

namespace zelk::std::os::unix::net::stream {

// UnixStream::pair in the header passes these values as plain numbers.
static_assert(AF_UNIX == 1 && SOCK_STREAM == 1);

io::Result<UnixStream> UnixStream::connect(Path path) {
    return addr::with_pathname(path, [](const SocketAddr& a) { return connect_addr(a); });
}

io::Result<UnixStream> UnixStream::connect_addr(const SocketAddr& addr) {
    auto s = Socket::new_raw(AF_UNIX, SOCK_STREAM);
    if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
    auto c = s.value().connect_raw(addr.as_raw(), addr.raw_len(), false, false);
    if (c.is_err()) return Err(static_cast<io::Error&&>(c.error()));
    return Ok(UnixStream(static_cast<Socket&&>(s.value())));
}

io::Result<UnixListener> UnixListener::bind(Path path) {
    return addr::with_pathname(path, [](const SocketAddr& a) { return bind_addr(a); });
}

io::Result<UnixListener> UnixListener::bind_addr(const SocketAddr& addr) {
    auto s = Socket::new_raw(AF_UNIX, SOCK_STREAM);
    if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
    auto b = s.value().bind_raw(addr.as_raw(), addr.raw_len());
    if (b.is_err()) return Err(static_cast<io::Error&&>(b.error()));
    // Listening comes after bind because a Unix socket needs an address first. The kernel reads
    // the backlog as unsigned, so -1 exceeds its limit and is cut down to it.
    auto l = s.value().listen(-1);
    if (l.is_err()) return Err(static_cast<io::Error&&>(l.error()));
    return Ok(UnixListener(static_cast<Socket&&>(s.value())));
}

io::Result<UnixAccepted> UnixListener::accept() const {
    sys::net::connection::socket::unix::AddrStorage st;
    auto s = socket_.accept(st);
    if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
    // Clients seldom bind, so this address is commonly unnamed.
    auto a = SocketAddr::from_parts(st.bytes, st.len);
    if (a.is_err()) return Err(static_cast<io::Error&&>(a.error()));
    return Ok(UnixAccepted{UnixStream(static_cast<Socket&&>(s.value())), a.value()});
}

core::fmt::Result debug_unix_socket(core::fmt::Formatter& f, Str name, i32 fd, bool with_peer) {
    auto d = f.debug_struct(name);
    d.field("fd", core::fmt::DebugRef::of(fd));
    // The addresses are queried while formatting; a failed query drops its field instead of
    // failing the output.
    auto local = addr::local_addr_of(fd);
    if (local.is_ok()) d.field("local", core::fmt::DebugRef::of(local.value()));
    if (with_peer) {
        auto peer = addr::peer_addr_of(fd);
        if (peer.is_ok()) d.field("peer", core::fmt::DebugRef::of(peer.value()));
    }
    return d.finish();
}

core::fmt::Result fmt_debug(const UnixStream& s, core::fmt::Formatter& f) {
    return debug_unix_socket(f, "UnixStream", s.as_raw_fd(), true);
}

core::fmt::Result fmt_debug(const UnixListener& s, core::fmt::Formatter& f) {
    // A listening socket has no peer to show.
    return debug_unix_socket(f, "UnixListener", s.as_raw_fd(), false);
}

}  // namespace zelk::std::os::unix::net::stream
