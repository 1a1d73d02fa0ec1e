// Ancillary data of Unix-domain sockets: control messages in a buffer that
// the caller provides, in the kernel's layout (a 16-byte header of length,
// level and type, then the data, each message at an 8-byte boundary).
// Descriptors travel as SCM_RIGHTS and credentials as SCM_CREDENTIALS.
#pragma once

#include "std/src/os/unix/net/addr.hpp"
#include "std/src/sys/net/connection/socket/unix.hpp"

namespace zelk::std::os::unix::net::ancillary {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

using fd::RawFd;
using sys::net::connection::socket::unix::Socket;
using sys::net::connection::socket::unix::UCred;

inline constexpr usize CMSG_HEADER = 16;
inline constexpr i32 SOL_SOCKET = 1;
inline constexpr i32 SCM_RIGHTS = 1;
inline constexpr i32 SCM_CREDENTIALS = 2;

// Room one message takes: the header and the data rounded up to 8.
constexpr usize cmsg_space(usize data) { return CMSG_HEADER + ((data + 7) & ~usize{7}); }

// A process's credentials, as sent and received.
class SocketCred {
public:
    constexpr SocketCred() = default;
    constexpr explicit SocketCred(UCred c) : c_(c) {}
    constexpr void set_pid(i32 pid) { c_.pid = pid; }
    constexpr i32 get_pid() const { return c_.pid; }
    constexpr void set_uid(u32 uid) { c_.uid = uid; }
    constexpr u32 get_uid() const { return c_.uid; }
    constexpr void set_gid(u32 gid) { c_.gid = gid; }
    constexpr u32 get_gid() const { return c_.gid; }
    constexpr const UCred& as_ucred() const { return c_; }
    friend constexpr bool operator==(const SocketCred&, const SocketCred&) = default;

private:
    UCred c_{};
};
static_assert(sizeof(SocketCred) == 12);

// The items of one message's data, each read from the buffer by copy.
template <class T, usize SIZE>
class DataIter {
public:
    explicit DataIter(Slice<const u8> data) : data_(data) {}
    Option<T> next() {
        if (data_.len < SIZE) return None;
        T v;
        __builtin_memcpy(static_cast<void*>(&v), data_.ptr, SIZE);
        data_.ptr += SIZE;
        data_.len -= SIZE;
        return Some(v);
    }

private:
    Slice<const u8> data_;
};
// The descriptors are the receiver's to close.
using ScmRights = DataIter<RawFd, 4>;
using ScmCredentials = DataIter<SocketCred, 12>;

// One message: descriptors or credentials.
struct AncillaryData {
    enum class Kind : u8 { Rights, Credentials } kind;
    Slice<const u8> data;
    ScmRights rights() const { return ScmRights(data); }
    ScmCredentials credentials() const { return ScmCredentials(data); }
};

// A message of a level and type that this library does not know.
struct AncillaryError {
    i32 cmsg_level;
    i32 cmsg_type;
    friend constexpr bool operator==(const AncillaryError&, const AncillaryError&) = default;
};
// Unknown { cmsg_level: 1, cmsg_type: 3 }.
ZELK_EXPORT core::fmt::Result fmt_debug(const AncillaryError& e, core::fmt::Formatter& f);

// The messages of the used part, in order; a header that is too short or
// runs past the used part ends them.
class Messages {
public:
    explicit Messages(Slice<const u8> used) : used_(used) {}
    ZELK_EXPORT Option<Result<AncillaryData, AncillaryError>> next();

private:
    Slice<const u8> used_;
    usize at_ = 0;
};

class SocketAncillary {
public:
    explicit SocketAncillary(Slice<u8> buffer) : buf_(buffer) {}

    usize capacity() const { return buf_.len; }
    usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    // Whether the last receive had more control data than room (MSG_CTRUNC).
    bool truncated() const { return truncated_; }
    void clear() {
        len_ = 0;
        truncated_ = false;
    }
    Messages messages() const { return Messages(Slice<const u8>{buf_.ptr, len_}); }

    // Append one message; false, and nothing changed, when it does not fit
    // or its data length would not fit 32 bits.
    ZELK_EXPORT bool add_fds(Slice<const RawFd> fds);
    ZELK_EXPORT bool add_creds(Slice<const SocketCred> creds);

    // For the socket calls: the whole buffer, and what a receive filled
    // (never more than the buffer).
    Slice<u8> buffer() const { return buf_; }
    void set_received(usize len, bool truncated) {
        len_ = len < buf_.len ? len : buf_.len;
        truncated_ = truncated;
    }

private:
    bool add(i32 type, const void* data, usize len);

    Slice<u8> buf_;
    usize len_ = 0;
    bool truncated_ = false;
};

struct Received {
    usize count;
    bool truncated;  // the datagram was longer than the buffers (MSG_TRUNC)
    addr::SocketAddr from;
};

// recvmsg with MSG_CMSG_CLOEXEC: received descriptors are close-on-exec.
ZELK_EXPORT io::Result<Received> recv_vectored_with_ancillary_from(const Socket& s,
                                                                   Slice<const io::IoSliceMut> bufs,
                                                                   SocketAncillary& ancillary);
// sendmsg with MSG_NOSIGNAL, to `to` when it is not null.
ZELK_EXPORT io::Result<usize> send_vectored_with_ancillary_to(const Socket& s,
                                                              const addr::SocketAddr* to,
                                                              Slice<const io::IoSlice> bufs,
                                                              SocketAncillary& ancillary);

}  // namespace zelk::std::os::unix::net::ancillary
