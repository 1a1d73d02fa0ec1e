/*
 * Builds the TCP and UDP operations out of raw socket calls, converting addresses to C structures
 * on the way in and back on the way out. Operations that create a socket pick its family from the
 * address, convert that address, then connect or bind, and hand the socket over only if every step
 * succeeded. Lookups keep the C library's linked list and convert its entries one at a time as
 * they are asked for. Failures come back as results, except an address too short for its family,
 * which panics.
 */
#include "std/src/sys/net/connection/socket/mod.hpp"

#include <errno.h>
#include <gnu/libc-version.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alloc/src/fmt.hpp"
#include "alloc/src/str.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/panicking.hpp"

namespace zelk::std::sys::net::connection::socket {

namespace {

using io::error::const_error::INVALID_ARGUMENT;

// The family must match the structure socket_addr_to_c later builds from the same address, so both
// branch on is_ipv4.
io::Result<Socket> new_socket(const SocketAddr& addr, int type) {
    return Socket::new_raw(addr.is_ipv4() ? AF_INET : AF_INET6, type);
}

[[noreturn]] ZELK_COLD void short_address(Str assertion, SourceLocation loc) {
    core::panicking::panic(assertion, core::panic::Location(loc));
}

// glibc before 2.26 kept a resolver configuration read once per process.
bool resolver_needs_reload() {
    // Only the two leading numbers count: "2.25" gives 2 and 25 and needs the reload, "2.31" does
    // not. They are compared as numbers, so 2.4 ranks below 2.26.
    const char* v = ::gnu_get_libc_version();
    unsigned major = 0, minor = 0;
    const char* p = v;
    while (*p >= '0' && *p <= '9') major = major * 10 + static_cast<unsigned>(*p++ - '0');
    // A version without a dot after its first number cannot be judged and counts as needing no
    // reload.
    if (*p++ != '.') return false;
    while (*p >= '0' && *p <= '9') minor = minor * 10 + static_cast<unsigned>(*p++ - '0');
    return major < 2 || (major == 2 && minor < 26);
}

io::Error resolver_error(int code) {
    // For EAI_SYSTEM the real cause is in errno, so this must run before any other call that could
    // change it.
    if (code == EAI_SYSTEM) return io::Error::last_os_error();
    Str text = Str::from_cstr(::gai_strerror(code));
    auto lossy = ::zelk::alloc::string::from_utf8_lossy({text.bytes(), text.len});
    auto message =
        ::zelk::alloc::fmt::format<"failed to lookup address information: {}">(lossy.as_str());
    return io::Error::new_(io::ErrorKind::Uncategorized, message.as_str());
}

}  // namespace

// Ports go into network byte order, so port 80 is stored as the bytes 0, 80. Address octets are
// already in that order and are copied as they are. The flow information and scope are not swapped
// here, nor in socket_addr_from_c, so they survive a round trip.
CSocketAddr socket_addr_to_c(const SocketAddr& addr) {
    CSocketAddr out;
    if (addr.is_ipv4()) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(addr.port());
        __builtin_memcpy(&in.sin_addr, addr.v4().ip().octets(), 4);
        __builtin_memcpy(out.bytes, &in, sizeof in);
        out.len = sizeof in;
    } else {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(addr.port());
        in6.sin6_flowinfo = addr.v6().flowinfo();
        __builtin_memcpy(&in6.sin6_addr, addr.v6().ip().octets(), 16);
        in6.sin6_scope_id = addr.v6().scope_id();
        __builtin_memcpy(out.bytes, &in6, sizeof in6);
        out.len = sizeof in6;
    }
    return out;
}

// The family is read before len is examined, so storage must hold at least sa_family_t. Copying
// into local structures avoids any alignment demand on storage. An IPv4 family with len 16 is
// accepted, while 15 panics at loc.
io::Result<SocketAddr> socket_addr_from_c(const u8* storage, usize len, SourceLocation loc) {
    sa_family_t family;
    __builtin_memcpy(&family, storage, sizeof family);
    if (family == AF_INET) {
        if (len < sizeof(sockaddr_in))
            short_address("assertion failed: len >= size_of::<c::sockaddr_in>()", loc);
        sockaddr_in in;
        __builtin_memcpy(&in, storage, sizeof in);
        u8 o[4];
        __builtin_memcpy(o, &in.sin_addr, 4);
        return Ok(SocketAddr(SocketAddrV4(Ipv4Addr::from_octets(o), ntohs(in.sin_port))));
    }
    if (family == AF_INET6) {
        if (len < sizeof(sockaddr_in6))
            short_address("assertion failed: len >= size_of::<c::sockaddr_in6>()", loc);
        sockaddr_in6 in6;
        __builtin_memcpy(&in6, storage, sizeof in6);
        u8 o[16];
        __builtin_memcpy(o, &in6.sin6_addr, 16);
        return Ok(SocketAddr(SocketAddrV6(Ipv6Addr::from_octets(o), ntohs(in6.sin6_port),
                                          in6.sin6_flowinfo, in6.sin6_scope_id)));
    }
    return Err(io::Error::from_static_message(INVALID_ARGUMENT));
}

io::Result<SocketAddr> socket_addr(const Socket& s) {
    AddrStorage st;
    auto r = s.local_addr_raw(st);
    return r.is_err() ? io::Result<SocketAddr>(Err(static_cast<io::Error&&>(r.error())))
                      : socket_addr_from_c(st.bytes, st.len);
}

io::Result<SocketAddr> peer_addr(const Socket& s) {
    AddrStorage st;
    auto r = s.peer_addr_raw(st);
    return r.is_err() ? io::Result<SocketAddr>(Err(static_cast<io::Error&&>(r.error())))
                      : socket_addr_from_c(st.bytes, st.len);
}

LookupHost::~LookupHost() {
    // Frees from head_, since cur_ has moved along the list. A moved-from object holds null and
    // frees nothing, so the list has one owner.
    if (head_ != nullptr) ::freeaddrinfo(static_cast<addrinfo*>(head_));
}

Option<SocketAddr> LookupHost::next(SourceLocation loc) {
    while (cur_ != nullptr) {
        const addrinfo* ai = static_cast<const addrinfo*>(cur_);
        // Advancing before the checks lets each continue below move on to the next entry instead
        // of looping on the same one.
        cur_ = ai->ai_next;
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        if (ai->ai_family == AF_INET6 && ai->ai_addrlen < sizeof(sockaddr_in6))
            short_address("assertion failed: len >= size_of::<c::sockaddr_in6>()", loc);
        if (ai->ai_family == AF_INET && ai->ai_addrlen < sizeof(sockaddr_in))
            short_address("assertion failed: len >= size_of::<c::sockaddr_in>()", loc);
        auto r = socket_addr_from_c(reinterpret_cast<const u8*>(ai->ai_addr), ai->ai_addrlen, loc);
        if (r.is_err()) continue;
        SocketAddr a = r.value();
        // The lookup passes no service name, so the entries carry no useful port and the requested
        // one is filled in here.
        a.set_port(port_);
        return Some(a);
    }
    return None;
}

io::Result<LookupHost> lookup_host(const char* host, u16 port) {
    addrinfo hints{};
    // Without a socket type, getaddrinfo would list the same address once per type, and next would
    // return duplicates.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int code = ::getaddrinfo(host, nullptr, &hints, &res);
    if (code == 0) return Ok(LookupHost(res, port));
    // errno of an EAI_SYSTEM failure is read before anything else can change it.
    io::Error e = resolver_error(code);
    // Rereads the resolver configuration for later lookups, so a process started before the
    // network was configured can recover. The failed lookup itself is not retried.
    if (resolver_needs_reload()) ::res_init();
    return Err(static_cast<io::Error&&>(e));
}

io::Result<Socket> tcp_connect(const SocketAddr& addr) {
    auto s = new_socket(addr, SOCK_STREAM);
    if (s.is_err()) return s;
    CSocketAddr c = socket_addr_to_c(addr);
    auto r = s.value().connect_raw(c.bytes, c.len, true, true);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    return s;
}

// Same steps as tcp_connect, but the wait is bounded by t through connect_timeout.
io::Result<Socket> tcp_connect_timeout(const SocketAddr& addr, core::time::Duration t) {
    auto s = new_socket(addr, SOCK_STREAM);
    if (s.is_err()) return s;
    CSocketAddr c = socket_addr_to_c(addr);
    auto r = s.value().connect_timeout(c.bytes, c.len, t);
    if (r.is_err()) return Err(static_cast<io::Error&&>(r.error()));
    return s;
}

io::Result<Socket> tcp_bind(const SocketAddr& addr) {
    auto s = new_socket(addr, SOCK_STREAM);
    if (s.is_err()) return s;
    int one = 1;
    // Must come before the bind, which is when the option is consulted. It lets a restarted server
    // take a port whose old connections are still in TIME_WAIT.
    if (::setsockopt(s.value().as_raw_fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == -1)
        return Err(io::Error::last_os_error());
    CSocketAddr c = socket_addr_to_c(addr);
    auto b = s.value().bind_raw(c.bytes, c.len);
    if (b.is_err()) return Err(static_cast<io::Error&&>(b.error()));
    // Listening has to follow the bind, as Linux would otherwise give an unbound socket a port of
    // its own choosing.
    auto l = s.value().listen(128);
    if (l.is_err()) return Err(static_cast<io::Error&&>(l.error()));
    return s;
}

io::Result<Accepted> tcp_accept(const Socket& listener) {
    AddrStorage st;
    auto s = listener.accept(st);
    if (s.is_err()) return Err(static_cast<io::Error&&>(s.error()));
    // The peer address is converted before the socket is handed over, so a connection whose
    // address has an unknown family is reported as an error and its socket is not returned.
    auto a = socket_addr_from_c(st.bytes, st.len);
    if (a.is_err()) return Err(static_cast<io::Error&&>(a.error()));
    return Ok(Accepted{static_cast<Socket&&>(s.value()), a.value()});
}

// Unlike tcp_bind, sets no SO_REUSEADDR and does not listen, as datagram sockets have no
// connection queue.
io::Result<Socket> udp_bind(const SocketAddr& addr) {
    auto s = new_socket(addr, SOCK_DGRAM);
    if (s.is_err()) return s;
    CSocketAddr c = socket_addr_to_c(addr);
    auto b = s.value().bind_raw(c.bytes, c.len);
    if (b.is_err()) return Err(static_cast<io::Error&&>(b.error()));
    return s;
}

io::Result<void> udp_connect(const Socket& s, const SocketAddr& addr) {
    CSocketAddr c = socket_addr_to_c(addr);
    // The last flag is false here but true in tcp_connect; that is the EISCONN rule, which applies
    // to streams only.
    return s.connect_raw(c.bytes, c.len, true, false);
}

io::Result<usize> udp_send_to(const Socket& s, Slice<const u8> buf, const SocketAddr& addr) {
    CSocketAddr c = socket_addr_to_c(addr);
    return s.send_to(buf, c.bytes, c.len);
}

io::Result<Received> udp_recv_from(const Socket& s, Slice<u8> buf, bool peek) {
    AddrStorage st;
    auto n = s.recv_from(buf, peek, st);
    if (n.is_err()) return Err(static_cast<io::Error&&>(n.error()));
    // The sender is converted after the data has arrived, so an unknown family yields an error
    // even though buf may already be filled.
    auto a = socket_addr_from_c(st.bytes, st.len);
    if (a.is_err()) return Err(static_cast<io::Error&&>(a.error()));
    return Ok(Received{n.value(), a.value()});
}

// Failed address queries leave out their field instead of failing the output, so an unconnected
// socket still prints its descriptor.
core::fmt::Result debug_socket(core::fmt::Formatter& f, Str name, const Socket& s, bool with_peer) {
    auto d = f.debug_struct(name);
    auto local = socket_addr(s);
    if (local.is_ok()) d.field("addr", core::fmt::DebugRef::of(local.value()));
    if (with_peer) {
        auto peer = peer_addr(s);
        if (peer.is_ok()) d.field("peer", core::fmt::DebugRef::of(peer.value()));
    }
    i32 fd = s.as_raw_fd();
    d.field("fd", core::fmt::DebugRef::of(fd));
    return d.finish();
}

io::Result<ffi::os_str::OsString> hostname() {
    long max = ::sysconf(_SC_HOST_NAME_MAX);
    // The limit excludes the terminator, hence the extra byte: a limit of 64 gives 65. With no
    // stated limit, 256 is the first guess.
    usize size = max == -1 ? 256 : static_cast<usize>(max) + 1;
    ::zelk::alloc::vec::Vec<u8> buf;
    for (;;) {
        // The vector's length stays 0 until a name is found, so this asks for size bytes in total,
        // not size more on each round.
        if (buf.try_reserve_exact(size).is_err())
            return Err(io::Error::from(io::ErrorKind::OutOfMemory));
        char* p = reinterpret_cast<char*>(buf.as_mut_ptr());
        if (::gethostname(p, size) == 0) {
            // POSIX lets gethostname cut a long name without a terminator, so success with no NUL
            // in the buffer counts as too small and is tried again. On a match the length stops
            // before the NUL: "box" gives 3.
            const void* nul = __builtin_memchr(p, 0, size);
            if (nul != nullptr) {
                buf.set_len(static_cast<usize>(static_cast<const char*>(nul) - p));
                return Ok(ffi::os_str::OsString::from_vec(
                    static_cast<::zelk::alloc::vec::Vec<u8>&&>(buf)));
            }
        } else if (errno != ENAMETOOLONG && errno != EINVAL) {
            return Err(io::Error::last_os_error());
        }
        // Doubles for the next round, 65 becoming 130. The floor of 8 keeps a tiny or zero size
        // from stalling the growth.
        size = size * 2 < 8 ? 8 : size * 2;
    }
}

}  // namespace zelk::std::sys::net::connection::socket
