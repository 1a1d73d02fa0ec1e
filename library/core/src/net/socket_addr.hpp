// Socket addresses: an IP address with a port; the IPv6 form also carries a
// flow label and a scope id (the interface of a link-local address).
#pragma once

#include "core/src/net/ip_addr.hpp"

namespace zelk::core::net::socket_addr {

using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;

class SocketAddrV4 {
public:
    constexpr SocketAddrV4(Ipv4Addr ip, u16 port) : ip_(ip), port_(port) {}
    constexpr const Ipv4Addr& ip() const { return ip_; }
    constexpr u16 port() const { return port_; }
    constexpr void set_ip(Ipv4Addr ip) { ip_ = ip; }
    constexpr void set_port(u16 port) { port_ = port; }
    friend constexpr bool operator==(const SocketAddrV4&, const SocketAddrV4&) = default;
    // Compares the members in declaration order: the port decides only between equal IPs. Swapping
    // the fields would change the sort order.
    friend constexpr auto operator<=>(const SocketAddrV4&, const SocketAddrV4&) = default;

private:
    Ipv4Addr ip_;
    u16 port_;
};

class SocketAddrV6 {
public:
    constexpr SocketAddrV6(Ipv6Addr ip, u16 port, u32 flowinfo = 0, u32 scope_id = 0)
        : ip_(ip), port_(port), flowinfo_(flowinfo), scope_id_(scope_id) {}
    constexpr const Ipv6Addr& ip() const { return ip_; }
    constexpr u16 port() const { return port_; }
    constexpr u32 flowinfo() const { return flowinfo_; }
    constexpr u32 scope_id() const { return scope_id_; }
    constexpr void set_ip(Ipv6Addr ip) { ip_ = ip; }
    constexpr void set_port(u16 port) { port_ = port; }
    constexpr void set_flowinfo(u32 v) { flowinfo_ = v; }
    constexpr void set_scope_id(u32 v) { scope_id_ = v; }
    // Takes in the flow label, which the printed text omits, so two unequal addresses can print
    // alike.
    friend constexpr bool operator==(const SocketAddrV6&, const SocketAddrV6&) = default;
    // Order of weight: IP, port, flow label, scope id, as the fields are declared.
    friend constexpr auto operator<=>(const SocketAddrV6&, const SocketAddrV6&) = default;

private:
    Ipv6Addr ip_;
    u16 port_;
    u32 flowinfo_;
    u32 scope_id_;
};

// A tagged union of the two families. The constructors set the tag together with the matching
// member, and the methods here that need a family's value test the tag before they touch the
// union.
class SocketAddr {
public:
    // The values also fix the sort order between the families, see `operator<=>`.
    enum class Tag : u8 { V4 = 0, V6 = 1 };

    // Not explicit, so a `SocketAddrV4` converts where a `SocketAddr` is expected; the IPv6
    // constructor does the same.
    constexpr SocketAddr(SocketAddrV4 a) : tag_(Tag::V4), v4_(a) {}
    constexpr SocketAddr(SocketAddrV6 a) : tag_(Tag::V6), v6_(a) {}
    // IPv6 with flow label and scope id 0.
    constexpr SocketAddr(IpAddr ip, u16 port)
        : SocketAddr(ip.is_ipv4() ? SocketAddr(SocketAddrV4(ip.v4(), port))
                                  : SocketAddr(SocketAddrV6(ip.v6(), port))) {}

    constexpr Tag tag() const { return tag_; }
    constexpr bool is_ipv4() const { return tag_ == Tag::V4; }
    constexpr bool is_ipv6() const { return tag_ == Tag::V6; }
    // The variant's value; only the one that `tag()` names.
    constexpr const SocketAddrV4& v4() const { return v4_; }
    constexpr const SocketAddrV6& v6() const { return v6_; }

    constexpr IpAddr ip() const { return is_ipv4() ? IpAddr(v4_.ip()) : IpAddr(v6_.ip()); }
    constexpr u16 port() const { return is_ipv4() ? v4_.port() : v6_.port(); }
    // Edits the live member in place, so an IPv6 address keeps its flow label and scope id.
    // `set_ip` instead builds a new value, which resets both to 0 even when the old and new IPs
    // are both IPv6.
    constexpr void set_port(u16 port) {
        if (is_ipv4())
            v4_.set_port(port);
        else
            v6_.set_port(port);
    }
    // Switches family when `ip` is of the other one (flow label and scope id 0).
    constexpr void set_ip(IpAddr ip) { *this = SocketAddr(ip, port()); }

    friend constexpr bool operator==(const SocketAddr& a, const SocketAddr& b) {
        // Must come first: with different tags, one of the two operands would be read through the
        // member it does not hold.
        if (a.tag_ != b.tag_) return false;
        return a.is_ipv4() ? a.v4_ == b.v4_ : a.v6_ == b.v6_;
    }
    friend constexpr ::std::strong_ordering operator<=>(const SocketAddr& a, const SocketAddr& b) {
        // Any IPv4 address sorts before any IPv6 one, whatever the IPs and ports, because V4 is 0
        // and V6 is 1.
        if (a.tag_ != b.tag_) return a.tag_ <=> b.tag_;
        return a.is_ipv4() ? a.v4_ <=> b.v4_ : a.v6_ <=> b.v6_;
    }

private:
    Tag tag_;
    // The implicit copy, assignment (used by `set_ip`) and destructor exist only while both
    // members are trivially copyable and destructible; a member that is not would delete them.
    union {
        SocketAddrV4 v4_;
        SocketAddrV6 v6_;
    };
};

// "1.2.3.4:80", "[fe80::1%7]:443" (the scope only when non-zero, never the
// flow label); Debug is the same text.
ZELK_EXPORT fmt::Result fmt_display(const SocketAddrV4& a, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const SocketAddrV6& a, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const SocketAddr& a, fmt::Formatter& f);
inline fmt::Result fmt_debug(const SocketAddrV4& a, fmt::Formatter& f) { return fmt_display(a, f); }
inline fmt::Result fmt_debug(const SocketAddrV6& a, fmt::Formatter& f) { return fmt_display(a, f); }
inline fmt::Result fmt_debug(const SocketAddr& a, fmt::Formatter& f) { return fmt_display(a, f); }

}  // namespace zelk::core::net::socket_addr

namespace zelk::core::net {
using socket_addr::SocketAddr;
using socket_addr::SocketAddrV4;
using socket_addr::SocketAddrV6;
}  // namespace zelk::core::net
