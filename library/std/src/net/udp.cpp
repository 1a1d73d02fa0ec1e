#include "std/src/net/udp.hpp"

#include "core/src/fmt/builders.hpp"

namespace zelk::std::net::udp {

core::fmt::Result fmt_debug(const UdpSocket& s, core::fmt::Formatter& f) {
    auto d = f.debug_struct("UdpSocket");
    auto local = s.local_addr();
    if (local.is_ok()) d.field("addr", core::fmt::DebugRef::of(local.value()));
    i32 fd = s.as_raw_fd();
    d.field("fd", core::fmt::DebugRef::of(fd));
    return d.finish();
}

}  // namespace zelk::std::net::udp
