#include "std/src/net/tcp.hpp"

#include "core/src/fmt/builders.hpp"

namespace zelk::std::net::tcp {

core::fmt::Result fmt_debug(const TcpStream& s, core::fmt::Formatter& f) {
    auto d = f.debug_struct("TcpStream");
    auto local = s.local_addr();
    if (local.is_ok()) d.field("addr", core::fmt::DebugRef::of(local.value()));
    auto peer = s.peer_addr();
    if (peer.is_ok()) d.field("peer", core::fmt::DebugRef::of(peer.value()));
    i32 fd = s.as_raw_fd();
    d.field("fd", core::fmt::DebugRef::of(fd));
    return d.finish();
}

core::fmt::Result fmt_debug(const TcpListener& s, core::fmt::Formatter& f) {
    auto d = f.debug_struct("TcpListener");
    auto local = s.local_addr();
    if (local.is_ok()) d.field("addr", core::fmt::DebugRef::of(local.value()));
    i32 fd = s.as_raw_fd();
    d.field("fd", core::fmt::DebugRef::of(fd));
    return d.finish();
}

}  // namespace zelk::std::net::tcp
