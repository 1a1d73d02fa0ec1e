/*
 * Turns each accepted form of address into a SocketAddrs list. The two text forms first parse the
 * input as a literal and go to the resolver only when that fails, so a numeric address costs no
 * lookup. Parse and lookup failures come back as io::Error values.
 */
#include "std/src/net/socket_addr.hpp"

#include "core/src/num/mod.hpp"
#include "std/src/sys/helpers/small_c_string.hpp"
#include "std/src/sys/net/connection/socket/mod.hpp"

namespace zelk::std::net::socket_addr {

namespace {

using ::zelk::alloc::vec::Vec;
namespace sys_socket = sys::net::connection::socket;
namespace errors = io::error::const_error;

constexpr io::error::StaticMessage NO_ADDRESSES{"could not resolve to any addresses",
                                                io::ErrorKind::InvalidInput};

SocketAddrs one(const SocketAddr& a) {
    Vec<SocketAddr> v;
    v.push(a);
    return SocketAddrs(static_cast<Vec<SocketAddr>&&>(v));
}

io::Result<SocketAddrs> resolve_host(Str host, u16 port) {
    return sys::run_with_cstr(
        Slice<const u8>{host.bytes(), host.len}, [&](core::ffi::CStr c) -> io::Result<SocketAddrs> {
            auto lh = sys_socket::lookup_host(c.as_ptr(), port);
            if (lh.is_err()) return Err(static_cast<io::Error&&>(lh.error()));
            Vec<SocketAddr> v;
            // Drains the lookup in resolver order. The list may end up empty here; each_addr turns
            // that into no_addresses().
            for (auto a = lh.value().next(); a.is_some(); a = lh.value().next()) v.push(*a);
            return Ok(SocketAddrs(static_cast<Vec<SocketAddr>&&>(v)));
        });
}

}  // namespace

io::Error no_addresses() { return io::Error::from_static_message(NO_ADDRESSES); }

io::Result<SocketAddrs> to_socket_addrs(const SocketAddr& a) { return Ok(one(a)); }

io::Result<SocketAddrs> to_socket_addrs(Str host, u16 port) {
    auto ip = core::net::parser::from_str<IpAddr>(host);
    if (ip.is_ok()) return Ok(one(SocketAddr(ip.value(), port)));
    return resolve_host(host, port);
}

io::Result<SocketAddrs> to_socket_addrs(Str text) {
    auto direct = core::net::parser::from_str<SocketAddr>(text);
    if (direct.is_ok()) return Ok(one(direct.value()));
    // The scan stops one past the last ':', so 0 can mean that none was found. For "localhost:80"
    // it stops at 10: the port is the text from offset 10, the host the first 9 bytes. For ":80"
    // the host is empty and still goes to resolve_host.
    usize colon = text.len;
    while (colon > 0 && text.ptr[colon - 1] != ':') --colon;
    if (colon == 0) return Err(io::Error::from_static_message(errors::INVALID_SOCKET_ADDRESS));
    auto port = core::num::int_from_str<u16>(Str(text.ptr + colon, text.len - colon));
    if (port.is_err()) return Err(io::Error::from_static_message(errors::INVALID_PORT));
    return resolve_host(Str(text.ptr, colon - 1), port.value());
}

io::Result<SocketAddrs> to_socket_addrs(Slice<const SocketAddr> addrs) {
    Vec<SocketAddr> v;
    // Copies the addresses, so the result does not depend on the caller's slice.
    v.extend_from_slice(addrs.ptr, addrs.len);
    return Ok(SocketAddrs(static_cast<Vec<SocketAddr>&&>(v)));
}

}  // namespace zelk::std::net::socket_addr
