/*
 * Debug output for both TCP types through debug_socket; only the stream passes true, which adds
 * the peer address.
 */
#include "std/src/net/tcp.hpp"

namespace zelk::std::net::tcp {

core::fmt::Result fmt_debug(const TcpStream& s, core::fmt::Formatter& f) {
    return sys_ip::debug_socket(f, "TcpStream", s.as_inner(), true);
}

core::fmt::Result fmt_debug(const TcpListener& s, core::fmt::Formatter& f) {
    return sys_ip::debug_socket(f, "TcpListener", s.as_inner(), false);
}

}  // namespace zelk::std::net::tcp
