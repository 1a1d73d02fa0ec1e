/*
 * Each method makes a socket system call on the owned descriptor and turns the outcome into a
 * Result: errno becomes the error, and success becomes a byte count, a value or a new Socket. A
 * descriptor received from the kernel goes straight into a FileDesc, which the Socket then owns.
 * Options pass through two templates that take the length from the value's type, with two small
 * mappings from enumerator to level and name. EINTR is retried in accept, in the poll loop of
 * connect_timeout and, on request, in connect_raw; the plain transfer calls hand it to the caller.
 */
#include "std/src/sys/net/connection/socket/unix.hpp"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "std/src/time.hpp"

namespace zelk::std::sys::net::connection::socket::unix {

namespace {

using io::error::const_error::CONNECTION_TIMED_OUT;
using io::error::const_error::NO_ERROR_AFTER_POLLHUP;
using io::error::const_error::ZERO_TIMEOUT;

// Reads errno, so it must run before any other call that could overwrite it.
io::Error last_error() { return io::Error::last_os_error(); }

// The sign is tested before the cast, because -1 as a usize would look like a huge count. Zero is
// a success; on a stream read it means the peer has finished sending.
io::Result<usize> count_or_error(ssize_t r) {
    if (r < 0) return Err(last_error());
    return Ok(static_cast<usize>(r));
}

io::Result<void> ok_or_error(int r) {
    if (r == -1) return Err(last_error());
    return Ok();
}

// A longer buffer is shortened, not refused, so a transfer may be partial and the caller must
// continue from the returned count.
usize capped(usize n) { return n < fd::unix::READ_LIMIT ? n : fd::unix::READ_LIMIT; }
// The kernel rejects a vector with too many entries, so entries beyond the limit are left for the
// caller's next call.
usize iov_count(usize n) { return n < io::MAX_IOV ? n : io::MAX_IOV; }

// T must be exactly the type the kernel expects for the option, since sizeof(T) is passed as the
// length. This is why set_flag passes an int of 1 or 0 rather than its bool.
template <class T>
io::Result<void> setsockopt_value(int fd, int level, int name, const T& value) {
    return ok_or_error(::setsockopt(fd, level, name, &value, sizeof(T)));
}

template <class T>
io::Result<T> getsockopt_value(int fd, int level, int name) {
    T value{};
    socklen_t len = sizeof(T);
    if (::getsockopt(fd, level, name, &value, &len) == -1) return Err(last_error());
    return Ok(value);
}

struct Opt {
    int level;
    int name;
};

Opt flag_opt(Socket::Flag f) {
    switch (f) {
        case Socket::Flag::NoDelay:
            return {IPPROTO_TCP, TCP_NODELAY};
        case Socket::Flag::KeepAlive:
            return {SOL_SOCKET, SO_KEEPALIVE};
        case Socket::Flag::OnlyV6:
            return {IPPROTO_IPV6, IPV6_V6ONLY};
        case Socket::Flag::Broadcast:
            return {SOL_SOCKET, SO_BROADCAST};
        case Socket::Flag::MulticastLoopV4:
            return {IPPROTO_IP, IP_MULTICAST_LOOP};
        case Socket::Flag::MulticastLoopV6:
            return {IPPROTO_IPV6, IPV6_MULTICAST_LOOP};
        case Socket::Flag::QuickAck:
            return {IPPROTO_TCP, TCP_QUICKACK};
        // Leaves the switch for the shared return below, so the function returns an option on
        // every path.
        case Socket::Flag::PassCred:
            break;
    }
    return {SOL_SOCKET, SO_PASSCRED};
}

Opt number_opt(Socket::Number n) {
    switch (n) {
        case Socket::Number::Ttl:
            return {IPPROTO_IP, IP_TTL};
        case Socket::Number::MulticastTtlV4:
            return {IPPROTO_IP, IP_MULTICAST_TTL};
        case Socket::Number::Mark:
            break;
    }
    return {SOL_SOCKET, SO_MARK};
}

// Largest value of a signed 32-bit int; poll times, linger seconds and accept delays are clamped
// to it before they are narrowed to int.
constexpr u64 I32_MAX = 0x7fffffff;

}  // namespace

io::Result<Socket> Socket::new_raw(i32 family, i32 type) {
    // Setting close-on-exec in the creating call leaves no gap in which another thread could fork
    // and exec with the descriptor still inheritable.
    int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd == -1) return Err(last_error());
    return Ok(Socket(FileDesc::from_raw_fd(fd)));
}

io::Result<SocketPair> Socket::new_pair(i32 family, i32 type) {
    int fds[2];
    if (::socketpair(family, type | SOCK_CLOEXEC, 0, fds) == -1) return Err(last_error());
    return Ok(
        SocketPair{Socket(FileDesc::from_raw_fd(fds[0])), Socket(FileDesc::from_raw_fd(fds[1]))});
}

io::Result<void> Socket::connect_raw(const void* addr, u32 len, bool retry,
                                     bool connected_ok) const {
    for (;;) {
        if (::connect(as_raw_fd(), static_cast<const sockaddr*>(addr), len) == 0) return Ok();
        int e = errno;
        if (e == EINTR && retry) continue;
        // An interrupted connect carries on in the kernel, so the repeated call can find the
        // socket already connected.
        if (e == EISCONN && connected_ok) return Ok();
        return Err(io::Error::from_raw_os_error(e));
    }
}

// Starts the connect without blocking, then polls for writability against a deadline measured from
// one start instant. A timeout only ends the wait: the descriptor stays open with its owner.
io::Result<void> Socket::connect_timeout(const void* addr, u32 len, Duration timeout) const {
    auto nb = set_nonblocking(true);
    if (nb.is_err()) return nb;
    int r = ::connect(as_raw_fd(), static_cast<const sockaddr*>(addr), len);
    // Saved at once, because the ioctl in set_nonblocking may overwrite errno.
    int e = errno;
    // Blocking mode is restored before the connect result is examined, so the returns below need
    // no cleanup. The poll limits its own wait and does not depend on the mode.
    auto b = set_nonblocking(false);
    if (b.is_err()) return b;
    if (r == 0) return Ok();
    if (e != EINPROGRESS) return Err(io::Error::from_raw_os_error(e));
    // Reached only while the connect is in progress; one that finishes at once succeeds even with
    // a zero timeout.
    if (timeout.is_zero()) return Err(io::Error::from_static_message(ZERO_TIMEOUT));

    auto start = time::Instant::now();
    pollfd pfd{as_raw_fd(), POLLOUT, 0};
    for (;;) {
        // The time left is computed afresh each round, so signals and short polls do not extend
        // the total wait.
        Duration elapsed = start.elapsed();
        if (elapsed >= timeout) return Err(io::Error::from_static_message(CONNECTION_TIMED_OUT));
        Duration left = timeout.saturating_sub(elapsed);
        u64 ms;
        // A product or sum too large for 64 bits saturates, and is then cut to the poll limit
        // below.
        if (__builtin_mul_overflow(left.as_secs(), u64{1000}, &ms) ||
            __builtin_add_overflow(ms, u64{left.subsec_millis()}, &ms))
            ms = ~u64{0};
        // With 400 microseconds left the value truncates to 0, and poll would return at once and
        // make the loop spin. Rounding up to 1 lets the wait overrun by less than a millisecond.
        if (ms == 0) ms = 1;
        // A negative argument would make poll wait without limit. Longer waits are split into
        // slices of at most 2147483647 ms, about 24.8 days.
        if (ms > I32_MAX) ms = I32_MAX;
        int n = ::poll(&pfd, 1, static_cast<int>(ms));
        if (n == -1) {
            if (errno == EINTR) continue;
            return Err(last_error());
        }
        // Only this slice has expired; the check at the top of the loop decides whether the whole
        // timeout has.
        if (n == 0) continue;
        // poll reports these two conditions although only POLLOUT was requested. A refused
        // connection shows up here, and its actual cause is fetched from SO_ERROR.
        if ((pfd.revents & (POLLHUP | POLLERR)) != 0) {
            auto pending = take_error();
            if (pending.is_err()) return Err(static_cast<io::Error&&>(pending.error()));
            if (pending.value().is_some()) return Err(static_cast<io::Error&&>(*pending.value()));
            return Err(io::Error::from_static_message(NO_ERROR_AFTER_POLLHUP));
        }
        return Ok();
    }
}

io::Result<void> Socket::bind_raw(const void* addr, u32 len) const {
    return ok_or_error(::bind(as_raw_fd(), static_cast<const sockaddr*>(addr), len));
}

io::Result<void> Socket::listen(i32 backlog) const {
    return ok_or_error(::listen(as_raw_fd(), backlog));
}

io::Result<Socket> Socket::accept(AddrStorage& addr) const {
    for (;;) {
        // The kernel overwrites this with the address length, so each attempt starts again from
        // the full buffer size.
        socklen_t len = sizeof addr.bytes;
        int fd =
            ::accept4(as_raw_fd(), reinterpret_cast<sockaddr*>(addr.bytes), &len, SOCK_CLOEXEC);
        if (fd != -1) {
            addr.len = len;
            return Ok(Socket(FileDesc::from_raw_fd(fd)));
        }
        if (errno != EINTR) return Err(last_error());
    }
}

io::Result<void> Socket::local_addr_raw(AddrStorage& addr) const {
    socklen_t len = sizeof addr.bytes;
    if (::getsockname(as_raw_fd(), reinterpret_cast<sockaddr*>(addr.bytes), &len) == -1)
        return Err(last_error());
    addr.len = len;
    return Ok();
}

io::Result<void> Socket::peer_addr_raw(AddrStorage& addr) const {
    socklen_t len = sizeof addr.bytes;
    if (::getpeername(as_raw_fd(), reinterpret_cast<sockaddr*>(addr.bytes), &len) == -1)
        return Err(last_error());
    addr.len = len;
    return Ok();
}

io::Result<usize> Socket::read(Slice<u8> buf) const {
    return count_or_error(::recv(as_raw_fd(), buf.ptr, capped(buf.len), 0));
}

io::Result<void> Socket::read_buf(io::BorrowedBuf& buf) const {
    ssize_t r = ::recv(as_raw_fd(), buf.unfilled_ptr(), capped(buf.remaining()), 0);
    if (r < 0) return Err(last_error());
    // Advances by exactly what the kernel wrote. End of stream is a success that advances by zero,
    // and a failed recv returns before the buffer's position is touched.
    buf.advance(static_cast<usize>(r));
    return Ok();
}

// The bytes stay queued, so the next read returns them again.
io::Result<usize> Socket::peek(Slice<u8> buf) const {
    return count_or_error(::recv(as_raw_fd(), buf.ptr, capped(buf.len), MSG_PEEK));
}

// The cast relies on IoSliceMut having the same layout as iovec; write_vectored relies on the same
// for IoSlice.
io::Result<usize> Socket::read_vectored(Slice<const io::IoSliceMut> bufs) const {
    return count_or_error(::readv(as_raw_fd(), reinterpret_cast<const iovec*>(bufs.ptr),
                                  static_cast<int>(iov_count(bufs.len))));
}

io::Result<usize> Socket::recv_from(Slice<u8> buf, bool peek, AddrStorage& addr) const {
    socklen_t len = sizeof addr.bytes;
    ssize_t r = ::recvfrom(as_raw_fd(), buf.ptr, capped(buf.len), peek ? MSG_PEEK : 0,
                           reinterpret_cast<sockaddr*>(addr.bytes), &len);
    if (r < 0) return Err(last_error());
    addr.len = len;
    return Ok(static_cast<usize>(r));
}

io::Result<usize> Socket::write(Slice<const u8> buf) const {
    return count_or_error(::send(as_raw_fd(), buf.ptr, capped(buf.len), MSG_NOSIGNAL));
}

// sendmsg rather than writev, which would raise SIGPIPE.
io::Result<usize> Socket::write_vectored(Slice<const io::IoSlice> bufs) const {
    msghdr m{};
    // msg_iov is not const because recvmsg shares the structure; sendmsg only reads the buffers.
    m.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(bufs.ptr));
    m.msg_iovlen = iov_count(bufs.len);
    return count_or_error(::sendmsg(as_raw_fd(), &m, MSG_NOSIGNAL));
}

io::Result<usize> Socket::send_to(Slice<const u8> buf, const void* addr, u32 len) const {
    return count_or_error(::sendto(as_raw_fd(), buf.ptr, capped(buf.len), MSG_NOSIGNAL,
                                   static_cast<const sockaddr*>(addr), len));
}

// The kernel writes the name and control lengths back into the header, so a caller reusing it must
// set them again before the next call.
io::Result<usize> Socket::recv_msg(void* m) const {
    return count_or_error(::recvmsg(as_raw_fd(), static_cast<msghdr*>(m), MSG_CMSG_CLOEXEC));
}

io::Result<usize> Socket::send_msg(const void* m) const {
    return count_or_error(::sendmsg(as_raw_fd(), static_cast<const msghdr*>(m), MSG_NOSIGNAL));
}

io::Result<void> Socket::shutdown(Shutdown how) const {
    return ok_or_error(::shutdown(as_raw_fd(), static_cast<int>(how)));
}

io::Result<Socket> Socket::duplicate() const {
    auto r = fd_.duplicate();
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    return Ok(Socket(static_cast<FileDesc&&>(r.value())));
}

// FIONBIO changes the mode in one call, with no need to read the other descriptor flags and write
// them back.
io::Result<void> Socket::set_nonblocking(bool nonblocking) const {
    int v = nonblocking ? 1 : 0;
    return ok_or_error(::ioctl(as_raw_fd(), FIONBIO, &v));
}

// The outer Result tells whether the query itself worked, and the inner Option holds the socket's
// own error. connect_timeout handles the two separately.
io::Result<Option<io::Error>> Socket::take_error() const {
    auto r = getsockopt_value<int>(as_raw_fd(), SOL_SOCKET, SO_ERROR);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    if (r.value() == 0) return Ok(Option<io::Error>(None));
    return Ok(Option<io::Error>(io::Error::from_raw_os_error(r.value())));
}

io::Result<void> Socket::set_timeout(const Option<Duration>& timeout, bool read) const {
    timeval tv{0, 0};
    if (timeout.is_some()) {
        Duration d = *timeout;
        // The kernel takes an all-zero timeval as no timeout, so passing zero on would mean
        // waiting forever.
        if (d.is_zero()) return Err(io::Error::from_static_message(ZERO_TIMEOUT));
        // Clamped so that the conversion to the signed time_t cannot turn negative.
        u64 secs = d.as_secs() < static_cast<u64>(ISIZE_MAX) ? d.as_secs() : ISIZE_MAX;
        tv.tv_sec = static_cast<time_t>(secs);
        tv.tv_usec = static_cast<suseconds_t>(d.subsec_micros());
        // 500 ns truncates to 0 microseconds, which would switch the timeout off, so it becomes 1.
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
    }
    return setsockopt_value(as_raw_fd(), SOL_SOCKET, read ? SO_RCVTIMEO : SO_SNDTIMEO, tv);
}

io::Result<Option<Duration>> Socket::timeout(bool read) const {
    auto r = getsockopt_value<timeval>(as_raw_fd(), SOL_SOCKET, read ? SO_RCVTIMEO : SO_SNDTIMEO);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    timeval tv = r.value();
    // The counterpart of set_timeout: the kernel reports a disabled timeout as zero.
    if (tv.tv_sec == 0 && tv.tv_usec == 0) return Ok(Option<Duration>(None));
    // Microseconds stay below one million, so the product is at most 999999000 and fits in 32
    // bits.
    return Ok(Option<Duration>(
        Duration::new_(static_cast<u64>(tv.tv_sec), static_cast<u32>(tv.tv_usec) * 1000)));
}

io::Result<void> Socket::set_linger(const Option<Duration>& linger) const {
    struct linger l {
        0, 0
    };
    if (linger.is_some()) {
        l.l_onoff = 1;
        // Fractions are dropped: 1.9 s lingers for 1 s, and 0.5 s gives lingering switched on with
        // 0 seconds, which differs from None, where l_onoff stays 0.
        l.l_linger = static_cast<int>(linger->as_secs() < I32_MAX ? linger->as_secs() : I32_MAX);
    }
    return setsockopt_value(as_raw_fd(), SOL_SOCKET, SO_LINGER, l);
}

io::Result<Option<Duration>> Socket::linger() const {
    auto r = getsockopt_value<struct linger>(as_raw_fd(), SOL_SOCKET, SO_LINGER);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    if (r.value().l_onoff == 0) return Ok(Option<Duration>(None));
    return Ok(Option<Duration>(Duration::from_secs(static_cast<u32>(r.value().l_linger))));
}

io::Result<void> Socket::set_flag(Flag which, bool on) const {
    Opt o = flag_opt(which);
    return setsockopt_value(as_raw_fd(), o.level, o.name, on ? 1 : 0);
}

io::Result<bool> Socket::flag(Flag which) const {
    Opt o = flag_opt(which);
    auto r = getsockopt_value<int>(as_raw_fd(), o.level, o.name);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    return Ok(r.value() != 0);
}

// The cast keeps the bit pattern: a mark of 0x80000001 travels as a negative int, and number casts
// it back to the same u32.
io::Result<void> Socket::set_number(Number which, u32 value) const {
    Opt o = number_opt(which);
    return setsockopt_value(as_raw_fd(), o.level, o.name, static_cast<int>(value));
}

io::Result<u32> Socket::number(Number which) const {
    Opt o = number_opt(which);
    auto r = getsockopt_value<int>(as_raw_fd(), o.level, o.name);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    return Ok(static_cast<u32>(r.value()));
}

// Fractions of a second are dropped. Linux stores the delay as a count of retransmissions, so
// deferaccept may read back a different number of seconds.
io::Result<void> Socket::set_deferaccept(Duration accept) const {
    int secs = static_cast<int>(accept.as_secs() < I32_MAX ? accept.as_secs() : I32_MAX);
    return setsockopt_value(as_raw_fd(), IPPROTO_TCP, TCP_DEFER_ACCEPT, secs);
}

io::Result<Duration> Socket::deferaccept() const {
    auto r = getsockopt_value<int>(as_raw_fd(), IPPROTO_TCP, TCP_DEFER_ACCEPT);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    return Ok(Duration::from_secs(static_cast<u32>(r.value())));
}

io::Result<void> Socket::multicast_v4(const u8 (&group)[4], const u8 (&interface)[4],
                                      bool join) const {
    ip_mreq m{};
    // Plain copies without byte swapping, since in_addr already holds network order.
    __builtin_memcpy(&m.imr_multiaddr, group, 4);
    __builtin_memcpy(&m.imr_interface, interface, 4);
    return setsockopt_value(as_raw_fd(), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                            m);
}

io::Result<void> Socket::multicast_v6(const u8 (&group)[16], u32 interface, bool join) const {
    ipv6_mreq m{};
    __builtin_memcpy(&m.ipv6mr_multiaddr, group, 16);
    // An interface index in host order; 0 lets the kernel choose the interface.
    m.ipv6mr_interface = interface;
    return setsockopt_value(as_raw_fd(), IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP,
                            m);
}

io::Result<UCred> Socket::peer_cred() const {
    // The kernel fills this directly, so UCred must keep the order and sizes of ucred: pid, uid,
    // gid.
    UCred c{};
    socklen_t len = sizeof c;
    if (::getsockopt(as_raw_fd(), SOL_SOCKET, SO_PEERCRED, &c, &len) == -1 || len != sizeof c)
        return Err(last_error());
    return Ok(c);
}

}  // namespace zelk::std::sys::net::connection::socket::unix
