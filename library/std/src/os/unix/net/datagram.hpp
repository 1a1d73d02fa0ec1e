// `UnixDatagram`: Unix-domain datagram sockets, bound or not, with an
// optional connected peer and ancillary data.
#pragma once

#include "std/src/os/unix/net/stream.hpp"

namespace zelk::std::os::unix::net::datagram {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

using addr::SocketAddr;
using ancillary::Received;
using ancillary::SocketAncillary;
using path::Path;
using std::net::common::Socket;

// What a receive or a peek yields: the byte count and the sender, unnamed if it had not bound an
// address.
struct RecvFrom {
    usize count;
    SocketAddr from;
};

// Both bases take the class itself as parameter: SocketBase provides the socket_ used below, and
// UnixOps casts itself back to this class to reach the descriptor for local_addr and the option
// calls.
class UnixDatagram : public std::net::common::SocketBase<UnixDatagram>,
                     public stream::UnixOps<UnixDatagram> {
public:
    // Takes over the socket by move; it must already be a Unix datagram socket, since nothing here
    // checks it.
    explicit UnixDatagram(Socket s) : SocketBase(static_cast<Socket&&>(s)) {}

    // The new socket has no address yet, so others cannot send to it by path.
    ZELK_EXPORT static io::Result<UnixDatagram> unbound();
    ZELK_EXPORT static io::Result<UnixDatagram> bind(Path path);
    ZELK_EXPORT static io::Result<UnixDatagram> bind_addr(const SocketAddr& addr);
    // Declared here and defined below, because it holds two UnixDatagram by value and the class is
    // incomplete until its end.
    struct Pair;
    ZELK_EXPORT static io::Result<Pair> pair();
    ZELK_EXPORT io::Result<void> connect(Path path) const;
    // connect(2) once.
    ZELK_EXPORT io::Result<void> connect_addr(const SocketAddr& addr) const;

    // Asks the system anew at each call; an unconnected socket gives an error.
    io::Result<SocketAddr> peer_addr() const { return addr::peer_addr_of(as_raw_fd()); }

    // Carries no address, so it needs a peer from connect or pair.
    io::Result<usize> send(Slice<const u8> buf) const { return socket_.write(buf); }
    ZELK_EXPORT io::Result<usize> send_to(Slice<const u8> buf, Path path) const;
    // Names the destination for this datagram alone and leaves a connected peer unchanged.
    io::Result<usize> send_to_addr(Slice<const u8> buf, const SocketAddr& addr) const {
        return socket_.send_to(buf, addr.as_raw(), addr.raw_len());
    }
    io::Result<usize> recv(Slice<u8> buf) const { return socket_.read(buf); }
    io::Result<usize> peek(Slice<u8> buf) const { return socket_.peek(buf); }
    ZELK_EXPORT io::Result<RecvFrom> recv_from(Slice<u8> buf) const;
    ZELK_EXPORT io::Result<RecvFrom> peek_from(Slice<u8> buf) const;
    io::Result<void> shutdown(std::net::common::Shutdown how) const {
        return socket_.shutdown(how);
    }

    // The count, whether the datagram was cut short (MSG_TRUNC), and for
    // the `_from` form the sender.
    io::Result<Received> recv_vectored_with_ancillary_from(Slice<const io::IoSliceMut> bufs,
                                                           SocketAncillary& ancillary) const {
        return ancillary::recv_vectored_with_ancillary_from(socket_, bufs, ancillary);
    }
    struct CountTruncated {
        usize count;
        bool truncated;
    };
    io::Result<CountTruncated> recv_vectored_with_ancillary(Slice<const io::IoSliceMut> bufs,
                                                            SocketAncillary& ancillary) const {
        // The sender is still received and converted, so an address that from_parts rejects fails
        // this form too.
        auto r = recv_vectored_with_ancillary_from(bufs, ancillary);
        if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
        return Ok(CountTruncated{r.value().count, r.value().truncated});
    }
    io::Result<usize> send_vectored_with_ancillary(Slice<const io::IoSlice> bufs,
                                                   SocketAncillary& ancillary) const {
        // A null address sends to the connected peer.
        return ancillary::send_vectored_with_ancillary_to(socket_, nullptr, bufs, ancillary);
    }
    ZELK_EXPORT io::Result<usize> send_vectored_with_ancillary_to(Slice<const io::IoSlice> bufs,
                                                                  SocketAncillary& ancillary,
                                                                  Path path) const;
};

struct UnixDatagram::Pair {
    UnixDatagram first;
    UnixDatagram second;
};

// UnixDatagram { fd: .., local: .., peer: .. }, the addresses when known.
ZELK_EXPORT core::fmt::Result fmt_debug(const UnixDatagram& s, core::fmt::Formatter& f);

}  // namespace zelk::std::os::unix::net::datagram
