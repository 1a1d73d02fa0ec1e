// IP addresses: `Ipv4Addr` (4 octets) and `Ipv6Addr` (16 octets), both in
// network order, and `IpAddr`, either of them. The classification methods
// follow the IANA special-purpose address registries.
#pragma once

#include <compare>

#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::net::ip_addr {

// Declared ahead because the conversions in `Ipv4Addr` return it; their bodies have to wait until
// this class is complete.
class Ipv6Addr;

// Holds the octets in the order they are written, whatever the byte order of the host. Tests on a
// prefix look at single octets or at the number from `to_bits`.
class Ipv4Addr {
public:
    constexpr Ipv4Addr() = default;
    constexpr Ipv4Addr(u8 a, u8 b, u8 c, u8 d) : octets_{a, b, c, d} {}
    static constexpr Ipv4Addr from_octets(const u8 (&o)[4]) { return {o[0], o[1], o[2], o[3]}; }
    // The address as a big-endian number: 127.0.0.1 is 0x7f000001.
    static constexpr Ipv4Addr from_bits(u32 b) {
        // Each cast keeps the low eight bits of its shift: 0xc0a80001 gives 192, 168, 0, 1.
        return {static_cast<u8>(b >> 24), static_cast<u8>(b >> 16), static_cast<u8>(b >> 8),
                static_cast<u8>(b)};
    }
    constexpr u32 to_bits() const {
        // The octets are widened to `u32` first; a plain `u8` would be promoted to a signed int,
        // where 255 << 24 does not fit.
        return u32{octets_[0]} << 24 | u32{octets_[1]} << 16 | u32{octets_[2]} << 8 | octets_[3];
    }
    // A reference to the member array itself, so the length stays part of the type, and the result
    // is valid only as long as the address lives.
    constexpr const u8 (&octets() const)[4] { return octets_; }

    // Only declared here, because a class cannot hold a constexpr object of its own type while it
    // is still incomplete; the values follow the class.
    static const Ipv4Addr LOCALHOST;
    static const Ipv4Addr UNSPECIFIED;
    static const Ipv4Addr BROADCAST;

    constexpr bool is_unspecified() const { return to_bits() == 0; }
    // 127.0.0.0/8
    constexpr bool is_loopback() const { return octets_[0] == 127; }
    // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16
    constexpr bool is_private() const {
        // The mask keeps the upper four bits of the second octet, so 172.16 to 172.31 match, while
        // 172.32 leaves 32 and does not.
        return octets_[0] == 10 || (octets_[0] == 172 && (octets_[1] & 0xf0) == 16) ||
               (octets_[0] == 192 && octets_[1] == 168);
    }
    // 169.254.0.0/16
    constexpr bool is_link_local() const { return octets_[0] == 169 && octets_[1] == 254; }
    // 100.64.0.0/10, shared address space for carrier-grade NAT.
    constexpr bool is_shared() const { return octets_[0] == 100 && (octets_[1] & 0xc0) == 64; }
    // 198.18.0.0/15
    constexpr bool is_benchmarking() const {
        // Clearing the lowest bit makes 18 and 19 both compare equal to 18, which is what a 15-bit
        // prefix needs.
        return octets_[0] == 198 && (octets_[1] & 0xfe) == 18;
    }
    // 240.0.0.0/4 without the broadcast address.
    constexpr bool is_reserved() const { return (octets_[0] & 0xf0) == 240 && !is_broadcast(); }
    // 224.0.0.0/4
    constexpr bool is_multicast() const { return (octets_[0] & 0xf0) == 224; }
    constexpr bool is_broadcast() const { return to_bits() == 0xffffffff; }
    // 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24
    constexpr bool is_documentation() const {
        u32 net = to_bits() >> 8;
        return net == 0xc00002 || net == 0xc63364 || net == 0xcb0071;
    }
    // Reachable from the public internet: none of the ranges that the
    // registry marks otherwise (192.0.0.9 and 192.0.0.10 are global
    // anycast inside the otherwise local 192.0.0.0/24).
    constexpr bool is_global() const {
        u32 b = to_bits();
        bool ietf = (b >> 8) == 0xc00000 && b != 0xc0000009 && b != 0xc000000a;
        return !(octets_[0] == 0 || is_private() || is_shared() || is_loopback() ||
                 is_link_local() || ietf || is_documentation() || is_benchmarking() ||
                 is_reserved() || is_broadcast());
    }
    // ::a.b.c.d and ::ffff:a.b.c.d.
    constexpr Ipv6Addr to_ipv6_compatible() const;
    constexpr Ipv6Addr to_ipv6_mapped() const;

    Ipv4Addr& operator&=(const Ipv4Addr& o) {
        for (usize i = 0; i < 4; ++i) octets_[i] &= o.octets_[i];
        return *this;
    }
    Ipv4Addr& operator|=(const Ipv4Addr& o) {
        for (usize i = 0; i < 4; ++i) octets_[i] |= o.octets_[i];
        return *this;
    }
    // The left operand is taken by value, so the compound operator changes a copy and the caller's
    // address stays as it was.
    friend Ipv4Addr operator&(Ipv4Addr a, const Ipv4Addr& b) { return a &= b; }
    friend Ipv4Addr operator|(Ipv4Addr a, const Ipv4Addr& b) { return a |= b; }
    friend constexpr Ipv4Addr operator~(const Ipv4Addr& a) { return from_bits(~a.to_bits()); }

    friend constexpr bool operator==(const Ipv4Addr&, const Ipv4Addr&) = default;
    friend constexpr ::std::strong_ordering operator<=>(const Ipv4Addr& a, const Ipv4Addr& b) {
        return a.to_bits() <=> b.to_bits();
    }

private:
    u8 octets_[4] = {};
};
static_assert(sizeof(Ipv4Addr) == 4);

// These definitions are inline so that each source file including the header refers to the same
// object.
inline constexpr Ipv4Addr Ipv4Addr::LOCALHOST{127, 0, 0, 1};
inline constexpr Ipv4Addr Ipv4Addr::UNSPECIFIED{0, 0, 0, 0};
inline constexpr Ipv4Addr Ipv4Addr::BROADCAST{255, 255, 255, 255};

// The enumerators count from 0 and are not the scope values found in an address: `multicast_scope`
// maps 8 to `OrganizationLocal`, which is 5 here. Debug printing uses the number as an index into
// its name table, so a change of order must be made there too.
enum class Ipv6MulticastScope : u8 {
    InterfaceLocal,
    LinkLocal,
    RealmLocal,
    AdminLocal,
    SiteLocal,
    OrganizationLocal,
    Global,
};

// Keeps 16 octets, most significant first. Segments and the 128-bit number are computed from them
// on demand, so there is no second copy to keep in step.
class Ipv6Addr {
public:
    constexpr Ipv6Addr() = default;
    // From eight 16-bit segments, most significant first.
    constexpr Ipv6Addr(u16 a, u16 b, u16 c, u16 d, u16 e, u16 f, u16 g, u16 h) {
        const u16 s[8] = {a, b, c, d, e, f, g, h};
        // Splits each segment into high and low byte: 0x2001 becomes 0x20, 0x01.
        for (usize i = 0; i < 8; ++i) {
            octets_[2 * i] = static_cast<u8>(s[i] >> 8);
            octets_[2 * i + 1] = static_cast<u8>(s[i]);
        }
    }
    static constexpr Ipv6Addr from_octets(const u8 (&o)[16]) {
        Ipv6Addr a;
        for (usize i = 0; i < 16; ++i) a.octets_[i] = o[i];
        return a;
    }
    static constexpr Ipv6Addr from_segments(const u16 (&s)[8]) {
        return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
    }
    static constexpr Ipv6Addr from_bits(u128 b) {
        Ipv6Addr a;
        // The shift runs from 120 down to 0, so octet 0 receives the top byte.
        for (usize i = 0; i < 16; ++i) a.octets_[i] = static_cast<u8>(b >> (120 - 8 * i));
        return a;
    }
    constexpr u128 to_bits() const {
        u128 b = 0;
        // Earlier octets move up eight bits per step, so the first one ends at the top; this
        // reverses `from_bits`.
        for (usize i = 0; i < 16; ++i) b = b << 8 | octets_[i];
        return b;
    }
    constexpr const u8 (&octets() const)[16] { return octets_; }
    // Requires `i` below 8; nothing checks it. Octets 0x0d and 0xb8 give 0xdb8.
    constexpr u16 segment(usize i) const {
        return static_cast<u16>(octets_[2 * i] << 8 | octets_[2 * i + 1]);
    }
    // Wraps the array because a function cannot return a bare one by value.
    struct Segments {
        u16 s[8];
    };
    constexpr Segments segments() const {
        Segments out{};
        for (usize i = 0; i < 8; ++i) out.s[i] = segment(i);
        return out;
    }

    static const Ipv6Addr LOCALHOST;
    static const Ipv6Addr UNSPECIFIED;

    constexpr bool is_unspecified() const { return to_bits() == 0; }
    constexpr bool is_loopback() const { return to_bits() == 1; }
    // ff00::/8
    constexpr bool is_multicast() const { return octets_[0] == 0xff; }
    // Everything outside ff00::/8, which includes :: and ::1.
    constexpr bool is_unicast() const { return !is_multicast(); }
    // fc00::/7
    constexpr bool is_unique_local() const { return (octets_[0] & 0xfe) == 0xfc; }
    // fe80::/10
    constexpr bool is_unicast_link_local() const {
        // The prefix ends two bits into the second octet, so fe80 to febf match and fec0 does not.
        return octets_[0] == 0xfe && (octets_[1] & 0xc0) == 0x80;
    }
    // 2001:db8::/32 and 3fff::/20
    constexpr bool is_documentation() const {
        return (segment(0) == 0x2001 && segment(1) == 0xdb8) || (segment(0) & 0xfff0) == 0x3ff0;
    }
    // 2001:2::/48
    constexpr bool is_benchmarking() const {
        return segment(0) == 0x2001 && segment(1) == 2 && segment(2) == 0;
    }
    // ::ffff:0:0/96
    constexpr bool is_ipv4_mapped() const { return (to_bits() >> 32) == 0xffff; }
    constexpr bool is_unicast_global() const {
        return is_unicast() && !is_loopback() && !is_unicast_link_local() && !is_unique_local() &&
               !is_unspecified() && !is_documentation() && !is_benchmarking();
    }
    // Reachable from the public internet: none of the ranges that the
    // registry marks otherwise. Inside the IETF protocol block 2001::/23,
    // the anycast addresses 2001:1::1 to 2001:1::3, AMT (2001:3::/32),
    // AS112 (2001:4:112::/48), ORCHIDv2 (2001:20::/28) and drone remote
    // identification (2001:30::/28) are global.
    constexpr bool is_global() const {
        u128 b = to_bits();
        u16 s0 = segment(0), s1 = segment(1);
        // A /23 takes the whole first segment and the upper seven bits of the second, hence the
        // bound 0x200.
        bool ietf = s0 == 0x2001 && s1 < 0x200;
        // Clearing the two low bits must leave exactly 2001:1::, and those bits must not be zero.
        // So 2001:1::1 to 2001:1::3 pass, 2001:1:: fails the second test and 2001:1::4 the first.
        // The last range joins two adjacent /28 blocks, 0x20 to 0x2f and 0x30 to 0x3f.
        bool ietf_global =
            (s1 == 1 && (b & ~u128{3}) == (u128{0x20010001} << 96) && (b & 3) != 0) || s1 == 3 ||
            (s1 == 4 && segment(2) == 0x112) || (s1 >= 0x20 && s1 <= 0x3f);
        return !(is_unspecified() || is_loopback() || is_ipv4_mapped() ||
                 // 64:ff9b:1::/48, local IPv4/IPv6 translation.
                 (s0 == 0x64 && s1 == 0xff9b && segment(2) == 1) ||
                 // 100::/64, discard-only.
                 (s0 == 0x100 && s1 == 0 && segment(2) == 0 && segment(3) == 0) ||
                 (ietf && !ietf_global) || is_documentation() ||
                 // 5f00::/16, segment-routing identifiers.
                 s0 == 0x5f00 || is_unique_local() || is_unicast_link_local());
    }
    // The scope of a multicast address; none for unicast addresses and
    // unassigned scope values.
    constexpr Option<Ipv6MulticastScope> multicast_scope() const {
        // Must come first: the scope bits mean something only in a multicast address, and fe02::
        // would otherwise report a scope.
        if (!is_multicast()) return None;
        // The upper half of this octet holds flags and is masked off, so ff02:: and ff12:: are
        // both link-local.
        switch (octets_[1] & 0x0f) {
            case 1:
                return Some(Ipv6MulticastScope::InterfaceLocal);
            case 2:
                return Some(Ipv6MulticastScope::LinkLocal);
            case 3:
                return Some(Ipv6MulticastScope::RealmLocal);
            case 4:
                return Some(Ipv6MulticastScope::AdminLocal);
            case 5:
                return Some(Ipv6MulticastScope::SiteLocal);
            case 8:
                return Some(Ipv6MulticastScope::OrganizationLocal);
            case 14:
                return Some(Ipv6MulticastScope::Global);
            default:
                return None;
        }
    }
    // The IPv4 address of ::ffff:a.b.c.d.
    constexpr Option<Ipv4Addr> to_ipv4_mapped() const {
        if (!is_ipv4_mapped()) return None;
        return Some(Ipv4Addr(octets_[12], octets_[13], octets_[14], octets_[15]));
    }
    // Also the IPv4-compatible form ::a.b.c.d (so ::1 gives 0.0.0.1).
    constexpr Option<Ipv4Addr> to_ipv4() const {
        u128 high = to_bits() >> 32;
        if (high != 0 && high != 0xffff) return None;
        return Some(Ipv4Addr(octets_[12], octets_[13], octets_[14], octets_[15]));
    }

    Ipv6Addr& operator&=(const Ipv6Addr& o) {
        for (usize i = 0; i < 16; ++i) octets_[i] &= o.octets_[i];
        return *this;
    }
    Ipv6Addr& operator|=(const Ipv6Addr& o) {
        for (usize i = 0; i < 16; ++i) octets_[i] |= o.octets_[i];
        return *this;
    }
    friend Ipv6Addr operator&(Ipv6Addr a, const Ipv6Addr& b) { return a &= b; }
    friend Ipv6Addr operator|(Ipv6Addr a, const Ipv6Addr& b) { return a |= b; }
    friend constexpr Ipv6Addr operator~(const Ipv6Addr& a) { return from_bits(~a.to_bits()); }

    friend constexpr bool operator==(const Ipv6Addr&, const Ipv6Addr&) = default;
    // The first octet that differs decides. As the most significant octet comes first, this is
    // also the order of the 128-bit numbers.
    friend constexpr ::std::strong_ordering operator<=>(const Ipv6Addr& a, const Ipv6Addr& b) {
        for (usize i = 0; i < 16; ++i)
            if (a.octets_[i] != b.octets_[i]) return a.octets_[i] <=> b.octets_[i];
        return ::std::strong_ordering::equal;
    }

private:
    u8 octets_[16] = {};
};
static_assert(sizeof(Ipv6Addr) == 16);

// The last segment fills octets 14 and 15 with 0 and 1, so `to_bits` is 1, the value `is_loopback`
// looks for.
inline constexpr Ipv6Addr Ipv6Addr::LOCALHOST{0, 0, 0, 0, 0, 0, 0, 1};
inline constexpr Ipv6Addr Ipv6Addr::UNSPECIFIED{0, 0, 0, 0, 0, 0, 0, 0};

constexpr Ipv6Addr Ipv4Addr::to_ipv6_compatible() const {
    return Ipv6Addr::from_bits(u128{to_bits()});
}
constexpr Ipv6Addr Ipv4Addr::to_ipv6_mapped() const {
    // Widening comes before the shift, which puts 0xffff into octets 10 and 11, just above the
    // IPv4 part. `to_ipv4_mapped` reverses this.
    return Ipv6Addr::from_bits(u128{0xffff} << 32 | to_bits());
}

// Either family; tag 0 is IPv4, 1 is IPv6.
class IpAddr {
public:
    // The numeric order matters: comparing two addresses of different families compares these
    // values.
    enum class Tag : u8 { V4 = 0, V6 = 1 };

    // Not explicit, so either address type converts by itself where an `IpAddr` is expected. Each
    // constructor sets the tag together with the union member it makes active.
    constexpr IpAddr(Ipv4Addr a) : tag_(Tag::V4), v4_(a) {}
    constexpr IpAddr(Ipv6Addr a) : tag_(Tag::V6), v6_(a) {}

    constexpr Tag tag() const { return tag_; }
    constexpr bool is_ipv4() const { return tag_ == Tag::V4; }
    constexpr bool is_ipv6() const { return tag_ == Tag::V6; }
    // The variant's value; only the one that `tag()` names.
    constexpr const Ipv4Addr& v4() const { return v4_; }
    // The tag is not checked, and reading the member that is not active is undefined behaviour.
    constexpr const Ipv6Addr& v6() const { return v6_; }

    constexpr bool is_unspecified() const {
        return is_ipv4() ? v4_.is_unspecified() : v6_.is_unspecified();
    }
    constexpr bool is_loopback() const { return is_ipv4() ? v4_.is_loopback() : v6_.is_loopback(); }
    constexpr bool is_global() const { return is_ipv4() ? v4_.is_global() : v6_.is_global(); }
    constexpr bool is_multicast() const {
        return is_ipv4() ? v4_.is_multicast() : v6_.is_multicast();
    }
    constexpr bool is_documentation() const {
        return is_ipv4() ? v4_.is_documentation() : v6_.is_documentation();
    }
    constexpr bool is_benchmarking() const {
        return is_ipv4() ? v4_.is_benchmarking() : v6_.is_benchmarking();
    }
    // An IPv4-mapped IPv6 address becomes its IPv4 address.
    constexpr IpAddr to_canonical() const {
        if (is_ipv6()) {
            auto m = v6_.to_ipv4_mapped();
            if (m.is_some()) return IpAddr(*m);
        }
        return *this;
    }

    friend constexpr bool operator==(const IpAddr& a, const IpAddr& b) {
        if (a.tag_ != b.tag_) return false;
        return a.is_ipv4() ? a.v4_ == b.v4_ : a.v6_ == b.v6_;
    }
    // Every IPv4 address orders before every IPv6 address.
    friend constexpr ::std::strong_ordering operator<=>(const IpAddr& a, const IpAddr& b) {
        if (a.tag_ != b.tag_) return a.tag_ <=> b.tag_;
        return a.is_ipv4() ? a.v4_ <=> b.v4_ : a.v6_ <=> b.v6_;
    }

private:
    Tag tag_;
    // Both members can be copied and destroyed trivially, so `IpAddr` needs no copy constructor or
    // destructor of its own.
    union {
        Ipv4Addr v4_;
        Ipv6Addr v6_;
    };
};

// The printed forms (Debug is the same text): written straight to the
// output, or through `Formatter::pad` when a width or precision is set.
ZELK_EXPORT fmt::Result fmt_display(const Ipv4Addr& a, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const Ipv6Addr& a, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const IpAddr& a, fmt::Formatter& f);
inline fmt::Result fmt_debug(const Ipv4Addr& a, fmt::Formatter& f) { return fmt_display(a, f); }
inline fmt::Result fmt_debug(const Ipv6Addr& a, fmt::Formatter& f) { return fmt_display(a, f); }
inline fmt::Result fmt_debug(const IpAddr& a, fmt::Formatter& f) { return fmt_display(a, f); }
// The variant name: "InterfaceLocal", ...
ZELK_EXPORT fmt::Result fmt_debug(const Ipv6MulticastScope& s, fmt::Formatter& f);

// The text into `out`, which has room for the longest form (15 or 39
// bytes); returns its length.
ZELK_EXPORT usize write_ipv4(const Ipv4Addr& a, char* out);
// No terminating zero is added, so the returned length is what marks the end.
ZELK_EXPORT usize write_ipv6(const Ipv6Addr& a, char* out);

}  // namespace zelk::core::net::ip_addr

namespace zelk::core::net {
using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;
using ip_addr::Ipv6MulticastScope;
}  // namespace zelk::core::net
