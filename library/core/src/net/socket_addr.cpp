#include "core/src/net/socket_addr.hpp"

#include "core/src/net/display_buffer.hpp"
#include "core/src/net/text.hpp"

namespace zelk::core::net::socket_addr {

fmt::Result fmt_display(const SocketAddrV4& a, fmt::Formatter& f) {
    // Longest text: 15 address bytes, ':' and 5 port digits.
    display_buffer::DisplayBuffer<21> buf;
    char* p = buf.data();
    p += ip_addr::write_ipv4(a.ip(), p);
    *p++ = ':';
    p += text::write_decimal(a.port(), p);
    buf.set_len(static_cast<usize>(p - buf.data()));
    return f.pad(buf.as_str());
}

fmt::Result fmt_display(const SocketAddrV6& a, fmt::Formatter& f) {
    // Longest text: '[', 39 address bytes, '%', 10 scope digits, ']', ':' and 5 port digits, 58 in
    // all.
    display_buffer::DisplayBuffer<58> buf;
    char* p = buf.data();
    *p++ = '[';
    p += ip_addr::write_ipv6(a.ip(), p);
    if (a.scope_id() != 0) {
        *p++ = '%';
        p += text::write_decimal(a.scope_id(), p);
    }
    *p++ = ']';
    *p++ = ':';
    p += text::write_decimal(a.port(), p);
    buf.set_len(static_cast<usize>(p - buf.data()));
    return f.pad(buf.as_str());
}

fmt::Result fmt_display(const SocketAddr& a, fmt::Formatter& f) {
    return a.is_ipv4() ? fmt_display(a.v4(), f) : fmt_display(a.v6(), f);
}

}  // namespace zelk::core::net::socket_addr
