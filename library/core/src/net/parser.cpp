/*
 * Parses whole inputs into addresses and words the resulting errors. Each entry point puts a fresh
 * `Parser` on the bytes, runs one compound read, or two when both families are allowed, and then
 * demands that the cursor has reached the end. A failure carries only the kind of address asked
 * for, not a position. That kind also selects the error text.
 */
#include "core/src/net/parser.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::net::parser {

namespace {

// Indexed by `AddrKind`, like the names below, so both tables must follow the order of that enum.
constexpr Str DESCRIPTIONS[] = {
    "invalid IP address syntax",          "invalid IPv4 address syntax",
    "invalid IPv6 address syntax",        "invalid socket address syntax",
    "invalid IPv4 socket address syntax", "invalid IPv6 socket address syntax",
};
constexpr Str KIND_NAMES[] = {"Ip", "Ipv4", "Ipv6", "Socket", "SocketV4", "SocketV6"};

// Hand-written Debug of the kind, for the structure's field.
struct KindName {
    // A separate type gives the builder a `fmt_debug` to call for the kind.
    AddrKind kind;
};
fmt::Result fmt_debug(const KindName& k, fmt::Formatter& f) {
    return f.write_str(KIND_NAMES[static_cast<u8>(k.kind)]);
}

template <class T>
Result<T, AddrParseError> whole(Parser& p, Option<T> v, AddrKind kind) {
    if (v.is_some() && p.at_end()) return Ok(*v);
    return Err(AddrParseError{kind});
}

}  // namespace

Str AddrParseError::description() const { return DESCRIPTIONS[static_cast<u8>(kind)]; }

fmt::Result fmt_display(const AddrParseError& e, fmt::Formatter& f) {
    return f.pad(e.description());
}
fmt::Result fmt_debug(const AddrParseError& e, fmt::Formatter& f) {
    KindName k{e.kind};
    return f.debug_tuple_field1_finish("AddrParseError", fmt::DebugRef::of(k));
}

void invalid_radix(SourceLocation loc) {
    panicking::panic("to_digit: invalid radix -- radix must be in the range 2 to 36 inclusive",
                     panic::Location(loc));
}

Result<Ipv4Addr, AddrParseError> parse_ipv4(Slice<const u8> s) {
    if (s.len > 15) return Err(AddrParseError{AddrKind::Ipv4});
    Parser p(s);
    auto v = p.read_ipv4_addr();
    return whole(p, v, AddrKind::Ipv4);
}

Result<Ipv6Addr, AddrParseError> parse_ipv6(Slice<const u8> s) {
    Parser p(s);
    auto v = p.read_ipv6_addr();
    return whole(p, v, AddrKind::Ipv6);
}

Result<IpAddr, AddrParseError> parse_ip(Slice<const u8> s) {
    Parser p(s);
    auto v4 = p.read_ipv4_addr();
    if (v4.is_some()) {
        if (!p.at_end()) return Err(AddrParseError{AddrKind::Ip});
        return Ok(IpAddr(*v4));
    }
    // The failed IPv4 read has put the cursor back, so this starts at the first byte. For "1::2"
    // the first read takes the 1, misses the dot and rewinds.
    auto v6 = p.read_ipv6_addr();
    if (v6.is_some() && p.at_end()) return Ok(IpAddr(*v6));
    return Err(AddrParseError{AddrKind::Ip});
}

Result<SocketAddrV4, AddrParseError> parse_socket_v4(Slice<const u8> s) {
    Parser p(s);
    auto v = p.read_socket_addr_v4();
    return whole(p, v, AddrKind::SocketV4);
}

Result<SocketAddrV6, AddrParseError> parse_socket_v6(Slice<const u8> s) {
    Parser p(s);
    auto v = p.read_socket_addr_v6();
    return whole(p, v, AddrKind::SocketV6);
}

Result<SocketAddr, AddrParseError> parse_socket(Slice<const u8> s) {
    Parser p(s);
    auto v4 = p.read_socket_addr_v4();
    // An IPv4 address without a port also counts as a failed read and goes on to the IPv6 form,
    // which fails for want of "[".
    if (v4.is_some()) {
        if (!p.at_end()) return Err(AddrParseError{AddrKind::Socket});
        return Ok(SocketAddr(*v4));
    }
    auto v6 = p.read_socket_addr_v6();
    if (v6.is_some() && p.at_end()) return Ok(SocketAddr(*v6));
    return Err(AddrParseError{AddrKind::Socket});
}

}  // namespace zelk::core::net::parser
