// `Socket`: a socket descriptor with the system calls and options that the
// TCP, UDP and Unix-domain types are built on. Every socket is created
// close-on-exec; sends never raise SIGPIPE (a closed peer is the
// broken-pipe error).
#pragma once

#include "core/src/time.hpp"
#include "std/src/sys/fd/unix.hpp"

namespace zelk::std::sys::net::connection::socket::unix {

using core::time::Duration;
using fd::unix::FileDesc;
using os::fd::RawFd;

// How to shut a connection down: shutdown(2)'s 0, 1 and 2.
enum class Shutdown : u8 { Read = 0, Write = 1, Both = 2 };

// Room for any address the kernel returns (a sockaddr_storage) and its length.
struct AddrStorage {
    alignas(8) u8 bytes[128] = {};
    u32 len = sizeof(bytes);
};

// The credentials of a peer or of an SCM_CREDENTIALS message (a ucred).
struct UCred {
    i32 pid;
    u32 uid;
    u32 gid;
    friend constexpr bool operator==(const UCred&, const UCred&) = default;
};
static_assert(sizeof(UCred) == 12);

class Socket;
struct SocketPair;

class Socket {
public:
    explicit Socket(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}

    // socket(family, type | SOCK_CLOEXEC, 0).
    ZELK_EXPORT static io::Result<Socket> new_raw(i32 family, i32 type);
    ZELK_EXPORT static io::Result<SocketPair> new_pair(i32 family, i32 type);

    // connect(2); `retry` repeats it on EINTR, `connected_ok` takes
    // EISCONN (a retried connect that had completed) as success.
    ZELK_EXPORT io::Result<void> connect_raw(const void* addr, u32 len, bool retry,
                                             bool connected_ok) const;
    // Non-blocking connect and poll for at most `timeout`; the socket is
    // blocking again afterwards.
    ZELK_EXPORT io::Result<void> connect_timeout(const void* addr, u32 len, Duration timeout) const;
    ZELK_EXPORT io::Result<void> bind_raw(const void* addr, u32 len) const;
    ZELK_EXPORT io::Result<void> listen(i32 backlog) const;
    // accept4 with SOCK_CLOEXEC, retried on EINTR; the peer's address into `addr`.
    ZELK_EXPORT io::Result<Socket> accept(AddrStorage& addr) const;
    ZELK_EXPORT io::Result<void> local_addr_raw(AddrStorage& addr) const;
    ZELK_EXPORT io::Result<void> peer_addr_raw(AddrStorage& addr) const;

    // recv with flags 0; `peek` with MSG_PEEK.
    ZELK_EXPORT io::Result<usize> read(Slice<u8> buf) const;
    ZELK_EXPORT io::Result<void> read_buf(io::BorrowedBuf& buf) const;
    ZELK_EXPORT io::Result<usize> peek(Slice<u8> buf) const;
    ZELK_EXPORT io::Result<usize> read_vectored(Slice<const io::IoSliceMut> bufs) const;
    // recvfrom; the sender's address into `addr`.
    ZELK_EXPORT io::Result<usize> recv_from(Slice<u8> buf, bool peek, AddrStorage& addr) const;
    // send and sendmsg with MSG_NOSIGNAL.
    ZELK_EXPORT io::Result<usize> write(Slice<const u8> buf) const;
    ZELK_EXPORT io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs) const;
    ZELK_EXPORT io::Result<usize> send_to(Slice<const u8> buf, const void* addr, u32 len) const;
    // recvmsg with MSG_CMSG_CLOEXEC and sendmsg with MSG_NOSIGNAL over a
    // caller-built `struct msghdr`; recv_msg leaves the kernel's flags in it.
    ZELK_EXPORT io::Result<usize> recv_msg(void* msghdr) const;
    ZELK_EXPORT io::Result<usize> send_msg(const void* msghdr) const;

    ZELK_EXPORT io::Result<void> shutdown(Shutdown how) const;
    ZELK_EXPORT io::Result<Socket> duplicate() const;
    ZELK_EXPORT io::Result<void> set_nonblocking(bool nonblocking) const;
    // The pending error (SO_ERROR), cleared by reading it.
    ZELK_EXPORT io::Result<Option<io::Error>> take_error() const;

    // SO_RCVTIMEO (`read`) or SO_SNDTIMEO; none disables it, a zero
    // duration is refused, anything under a microsecond becomes one.
    ZELK_EXPORT io::Result<void> set_timeout(const Option<Duration>& timeout, bool read) const;
    ZELK_EXPORT io::Result<Option<Duration>> timeout(bool read) const;
    // SO_LINGER with the seconds capped at 2^31 - 1.
    ZELK_EXPORT io::Result<void> set_linger(const Option<Duration>& linger) const;
    ZELK_EXPORT io::Result<Option<Duration>> linger() const;

    // Options of one integer. The enumerators name what setsockopt sets.
    enum class Flag : u8 {
        NoDelay,          // IPPROTO_TCP, TCP_NODELAY
        KeepAlive,        // SOL_SOCKET, SO_KEEPALIVE
        OnlyV6,           // IPPROTO_IPV6, IPV6_V6ONLY
        Broadcast,        // SOL_SOCKET, SO_BROADCAST
        MulticastLoopV4,  // IPPROTO_IP, IP_MULTICAST_LOOP
        MulticastLoopV6,  // IPPROTO_IPV6, IPV6_MULTICAST_LOOP
        QuickAck,         // IPPROTO_TCP, TCP_QUICKACK
        PassCred,         // SOL_SOCKET, SO_PASSCRED
    };
    ZELK_EXPORT io::Result<void> set_flag(Flag which, bool on) const;
    ZELK_EXPORT io::Result<bool> flag(Flag which) const;
    enum class Number : u8 {
        Ttl,             // IPPROTO_IP, IP_TTL
        MulticastTtlV4,  // IPPROTO_IP, IP_MULTICAST_TTL
        Mark,            // SOL_SOCKET, SO_MARK
    };
    ZELK_EXPORT io::Result<void> set_number(Number which, u32 value) const;
    ZELK_EXPORT io::Result<u32> number(Number which) const;
    // TCP_DEFER_ACCEPT in whole seconds, capped at 2^31 - 1.
    ZELK_EXPORT io::Result<void> set_deferaccept(Duration accept) const;
    ZELK_EXPORT io::Result<Duration> deferaccept() const;
    // IP_ADD_MEMBERSHIP / IP_DROP_MEMBERSHIP and IPV6_JOIN_GROUP /
    // IPV6_LEAVE_GROUP; addresses in network order.
    ZELK_EXPORT io::Result<void> multicast_v4(const u8 (&group)[4], const u8 (&interface)[4],
                                              bool join) const;
    ZELK_EXPORT io::Result<void> multicast_v6(const u8 (&group)[16], u32 interface,
                                              bool join) const;
    // SO_PEERCRED; a length other than 12 is the OS error in errno.
    ZELK_EXPORT io::Result<UCred> peer_cred() const;

    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    const FileDesc& as_inner() const { return fd_; }
    FileDesc into_inner() && { return static_cast<FileDesc&&>(fd_); }

private:
    FileDesc fd_;
};

struct SocketPair {
    Socket first;
    Socket second;
};

}  // namespace zelk::std::sys::net::connection::socket::unix
