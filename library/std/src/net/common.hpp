// What every socket type offers alike (TCP, UDP and the Unix-domain ones):
// timeouts, non-blocking mode, the pending error, cloning, and for the
// stream types reading, writing, peeking and shutting down. `Self` is the
// public type, which holds nothing but its socket.
#pragma once

#include "std/src/sys/net/connection/socket/unix.hpp"

namespace zelk::std::net::common {

namespace sys_socket = sys::net::connection::socket::unix;
using core::time::Duration;
using os::fd::RawFd;
using sys_socket::Shutdown;
using sys_socket::Socket;

template <class Self>
class SocketBase {
public:
    explicit SocketBase(Socket s) : socket_(static_cast<Socket&&>(s)) {}

    // A zero duration is refused with "cannot set a 0 duration timeout";
    // none blocks without limit.
    io::Result<void> set_read_timeout(const Option<Duration>& t) const {
        return socket_.set_timeout(t, true);
    }
    io::Result<void> set_write_timeout(const Option<Duration>& t) const {
        return socket_.set_timeout(t, false);
    }
    io::Result<Option<Duration>> read_timeout() const { return socket_.timeout(true); }
    io::Result<Option<Duration>> write_timeout() const { return socket_.timeout(false); }
    io::Result<void> set_nonblocking(bool on) const { return socket_.set_nonblocking(on); }
    io::Result<Option<io::Error>> take_error() const { return socket_.take_error(); }
    // Another handle to the same socket, close-on-exec.
    io::Result<Self> try_clone() const {
        auto s = socket_.duplicate();
        if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
        return Ok(Self(static_cast<Socket&&>(s.value())));
    }

    RawFd as_raw_fd() const { return socket_.as_raw_fd(); }
    RawFd into_raw_fd() && { return static_cast<Socket&&>(socket_).into_inner().into_raw_fd(); }
    // Takes ownership of an open socket descriptor.
    static Self from_raw_fd(RawFd fd) {
        return Self(Socket(sys_socket::FileDesc::from_raw_fd(fd)));
    }
    const Socket& as_inner() const { return socket_; }

protected:
    Socket socket_;
};

template <class Self>
class StreamBase : public SocketBase<Self> {
public:
    using SocketBase<Self>::SocketBase;

    io::Result<usize> read(Slice<u8> buf) { return this->socket_.read(buf); }
    io::Result<void> read_buf(io::BorrowedBuf& buf) { return this->socket_.read_buf(buf); }
    io::Result<usize> read_vectored(Slice<const io::IoSliceMut> bufs) {
        return this->socket_.read_vectored(bufs);
    }
    bool is_read_vectored() const { return true; }
    // Never raise SIGPIPE: a closed peer is the broken-pipe error.
    io::Result<usize> write(Slice<const u8> buf) { return this->socket_.write(buf); }
    io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) {
        return this->socket_.write_vectored(bufs);
    }
    bool is_write_vectored() const { return true; }
    io::Result<void> flush() { return Ok(); }
    io::Result<usize> peek(Slice<u8> buf) const { return this->socket_.peek(buf); }
    io::Result<void> shutdown(Shutdown how) const { return this->socket_.shutdown(how); }
};

}  // namespace zelk::std::net::common
