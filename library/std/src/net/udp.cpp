/*
 * Debug output for UdpSocket through debug_socket, without the peer address.
 */
#include "std/src/net/udp.hpp"

namespace zelk::std::net::udp {

core::fmt::Result fmt_debug(const UdpSocket& s, core::fmt::Formatter& f) {
    return sys_ip::debug_socket(f, "UdpSocket", s.as_inner(), false);
}

}  // namespace zelk::std::net::udp
