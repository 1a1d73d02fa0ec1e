/*
 * Encodes and decodes control messages in the caller's buffer and passes them through sendmsg and
 * recvmsg. For sending, add_fds and add_creds append messages through add, and the send function
 * hands the kernel the used length. For receiving, the kernel gets the whole buffer, set_received
 * records how much it filled, and Messages::next walks that part. Both directions share the used
 * length, so a receive replaces messages that were queued before it.
 */
#include "std/src/os/unix/net/ancillary.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include "core/src/fmt/builders.hpp"

namespace zelk::std::os::unix::net::ancillary {

namespace {

// The header spells these values out itself; a mismatch with the system's, checked for one
// descriptor (24 bytes) and one credential record (32), stops the build.
static_assert(SOL_SOCKET == 1 && SCM_RIGHTS == 1 && SCM_CREDENTIALS == 2 &&
              sizeof(cmsghdr) == CMSG_HEADER && CMSG_SPACE(4) == cmsg_space(4) &&
              CMSG_SPACE(12) == cmsg_space(12));

struct Header {
    u64 len;
    i32 level;
    i32 type;
};
static_assert(sizeof(Header) == CMSG_HEADER);

}  // namespace

core::fmt::Result fmt_debug(const AncillaryError& e, core::fmt::Formatter& f) {
    return f.debug_struct_field2_finish("Unknown", "cmsg_level",
                                        core::fmt::DebugRef::of(e.cmsg_level), "cmsg_type",
                                        core::fmt::DebugRef::of(e.cmsg_type));
}

Option<Result<AncillaryData, AncillaryError>> Messages::next() {
    if (used_.len - at_ < CMSG_HEADER) return None;
    Header h;
    __builtin_memcpy(&h, used_.ptr + at_, sizeof h);
    // An early end leaves at_ where it is, so later calls return None as well.
    if (h.len < CMSG_HEADER || h.len > used_.len - at_) return None;
    Slice<const u8> data{used_.ptr + at_ + CMSG_HEADER, static_cast<usize>(h.len) - CMSG_HEADER};
    usize step = cmsg_space(data.len);
    // The last message may lack its padding: one descriptor has length 20 but a step of 24, so
    // with 20 bytes used at_ stops at 20 and the subtractions above cannot wrap.
    at_ = step < used_.len - at_ ? at_ + step : used_.len;
    using R = Result<AncillaryData, AncillaryError>;
    if (h.level == SOL_SOCKET && h.type == SCM_RIGHTS)
        return Some(R(Ok(AncillaryData{AncillaryData::Kind::Rights, data})));
    if (h.level == SOL_SOCKET && h.type == SCM_CREDENTIALS)
        return Some(R(Ok(AncillaryData{AncillaryData::Kind::Credentials, data})));
    return Some(R(Err(AncillaryError{h.level, h.type})));
}

bool SocketAncillary::add(i32 type, const void* data, usize len) {
    truncated_ = false;
    // Bounding len first keeps cmsg_space from overflowing.
    if (len > 0xffffffffu) return false;
    // Messages start at 8-byte boundaries, also after a truncated receive.
    usize start = (len_ + 7) & ~usize{7};
    usize space = cmsg_space(len);
    if (start > buf_.len || space > buf_.len - start) return false;
    // Clears the gap and the padding so that no stale buffer bytes reach the kernel; with len_ 20
    // and one descriptor, start is 24 and bytes 20 to 47 are zeroed.
    __builtin_memset(buf_.ptr + len_, 0, start + space - len_);
    Header h{len + CMSG_HEADER, SOL_SOCKET, type};
    __builtin_memcpy(buf_.ptr + start, &h, sizeof h);
    if (len != 0) __builtin_memcpy(buf_.ptr + start + CMSG_HEADER, data, len);
    len_ = start + space;
    return true;
}

bool SocketAncillary::add_fds(Slice<const RawFd> fds) {
    if (fds.len >= (usize{1} << 30)) return false;
    return add(SCM_RIGHTS, fds.ptr, fds.len * sizeof(RawFd));
}

bool SocketAncillary::add_creds(Slice<const SocketCred> creds) {
    // 357913941 records are 4294967292 bytes, the most that fits 32 bits; one more would pass the
    // limit in add.
    if (creds.len >= usize{357913942}) return false;
    return add(SCM_CREDENTIALS, creds.ptr, creds.len * sizeof(SocketCred));
}

io::Result<Received> recv_vectored_with_ancillary_from(const Socket& s,
                                                       Slice<const io::IoSliceMut> bufs,
                                                       SocketAncillary& ancillary) {
    sockaddr_un from{};
    msghdr m{};
    m.msg_name = &from;
    // In and out: the room going in, the sender's address length coming back.
    m.msg_namelen = sizeof from;
    m.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(bufs.ptr));
    m.msg_iovlen = bufs.len < io::MAX_IOV ? bufs.len : io::MAX_IOV;
    Slice<u8> control = ancillary.buffer();
    if (control.len != 0) {
        m.msg_control = control.ptr;
        m.msg_controllen = control.len;
    }
    auto n = s.recv_msg(&m);
    if (n.is_err()) return Err(static_cast<io::Error&&>(n.error()));
    ancillary.set_received(m.msg_controllen, (m.msg_flags & MSG_CTRUNC) != 0);
    auto a = addr::SocketAddr::from_parts(&from, m.msg_namelen);
    if (a.is_err()) return Err(static_cast<io::Error&&>(a.error()));
    return Ok(Received{n.value(), (m.msg_flags & MSG_TRUNC) != 0, a.value()});
}

io::Result<usize> send_vectored_with_ancillary_to(const Socket& s, const addr::SocketAddr* to,
                                                  Slice<const io::IoSlice> bufs,
                                                  SocketAncillary& ancillary) {
    msghdr m{};
    if (to != nullptr) {
        m.msg_name = const_cast<void*>(to->as_raw());
        m.msg_namelen = to->raw_len();
    }
    m.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(bufs.ptr));
    m.msg_iovlen = bufs.len < io::MAX_IOV ? bufs.len : io::MAX_IOV;
    if (!ancillary.is_empty()) {
        m.msg_control = ancillary.buffer().ptr;
        m.msg_controllen = ancillary.len();
    }
    // Keeps the length and clears the truncation flag, even when the send then fails.
    ancillary.set_received(ancillary.len(), false);
    return s.send_msg(&m);
}

}  // namespace zelk::std::os::unix::net::ancillary
