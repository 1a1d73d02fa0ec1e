// `UnixStream` and `UnixListener`: connected Unix-domain stream sockets and
// the sockets that accept them, with peer credentials and ancillary data.
#pragma once

#include "std/src/net/common.hpp"
#include "std/src/os/unix/net/ancillary.hpp"

namespace zelk::std::os::unix::net::stream {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

using addr::SocketAddr;
using ancillary::SocketAncillary;
using ancillary::SocketCred;
using path::Path;
using std::net::common::Socket;

// The socket calls that every Unix-domain type shares.
template <class Self>
class UnixOps {
public:
    io::Result<SocketAddr> local_addr() const { return addr::local_addr_of(self().as_raw_fd()); }
    io::Result<void> set_passcred(bool on) const {
        return self().as_inner().set_flag(Socket::Flag::PassCred, on);
    }
    io::Result<bool> passcred() const { return self().as_inner().flag(Socket::Flag::PassCred); }
    // SO_MARK (needs CAP_NET_ADMIN).
    io::Result<void> set_mark(u32 mark) const {
        return self().as_inner().set_number(Socket::Number::Mark, mark);
    }

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

class UnixStream : public std::net::common::StreamBase<UnixStream>, public UnixOps<UnixStream> {
public:
    explicit UnixStream(Socket s) : StreamBase(static_cast<Socket&&>(s)) {}

    ZELK_EXPORT static io::Result<UnixStream> connect(Path path);
    // No EINTR retry: an interrupted connect continues in the kernel.
    ZELK_EXPORT static io::Result<UnixStream> connect_addr(const SocketAddr& addr);
    struct Pair;
    static io::Result<Pair> pair();

    io::Result<SocketAddr> peer_addr() const { return addr::peer_addr_of(as_raw_fd()); }
    // The process at the other end (SO_PEERCRED).
    io::Result<SocketCred> peer_cred() const {
        auto c = socket_.peer_cred();
        if (c.is_err()) return Err(static_cast<io::Error&&>(c.error()));
        return Ok(SocketCred(c.value()));
    }

    io::Result<usize> recv_vectored_with_ancillary(Slice<const io::IoSliceMut> bufs,
                                                   SocketAncillary& ancillary) const {
        auto r = ancillary::recv_vectored_with_ancillary_from(socket_, bufs, ancillary);
        if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
        return Ok(r.value().count);
    }
    io::Result<usize> send_vectored_with_ancillary(Slice<const io::IoSlice> bufs,
                                                   SocketAncillary& ancillary) const {
        return ancillary::send_vectored_with_ancillary_to(socket_, nullptr, bufs, ancillary);
    }
};

struct UnixStream::Pair {
    UnixStream first;
    UnixStream second;
};

inline io::Result<UnixStream::Pair> UnixStream::pair() {
    auto p = Socket::new_pair(1, 1);  // AF_UNIX, SOCK_STREAM
    if (p.is_err()) return Err(static_cast<io::Error&&>(p.error()));
    return Ok(Pair{UnixStream(static_cast<Socket&&>(p.value().first)),
                   UnixStream(static_cast<Socket&&>(p.value().second))});
}

class UnixListener;

struct UnixAccepted {
    UnixStream stream;
    SocketAddr addr;
};

// Each step accepts one connection; it never ends.
class Incoming {
public:
    explicit Incoming(const UnixListener& l) : listener_(&l) {}
    inline Option<io::Result<UnixStream>> next();

private:
    const UnixListener* listener_;
};

class UnixListener : public std::net::common::SocketBase<UnixListener>,
                     public UnixOps<UnixListener> {
public:
    explicit UnixListener(Socket s) : SocketBase(static_cast<Socket&&>(s)) {}

    ZELK_EXPORT static io::Result<UnixListener> bind(Path path);
    // Listens with the kernel's largest backlog.
    ZELK_EXPORT static io::Result<UnixListener> bind_addr(const SocketAddr& addr);
    ZELK_EXPORT io::Result<UnixAccepted> accept() const;
    Incoming incoming() const { return Incoming(*this); }
};

Option<io::Result<UnixStream>> Incoming::next() {
    auto a = listener_->accept();
    if (a.is_err()) return Some(io::Result<UnixStream>(Err(static_cast<io::Error&&>(a.error()))));
    return Some(io::Result<UnixStream>(Ok(static_cast<UnixStream&&>(a.value().stream))));
}

// Name { fd: .., local: .., peer: .. }, each address only when known (the
// peer only when asked for).
ZELK_EXPORT core::fmt::Result debug_unix_socket(core::fmt::Formatter& f, Str name, i32 fd,
                                                bool with_peer);
// UnixStream { fd: .., local: .., peer: .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const UnixStream& s, core::fmt::Formatter& f);
// UnixListener { fd: .., local: .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const UnixListener& s, core::fmt::Formatter& f);

}  // namespace zelk::std::os::unix::net::stream
