// The address parser: a cursor over the input whose compound reads are
// atomic (a failed read puts the cursor back), and the entry points that
// accept only input their grammar consumes whole.
#pragma once

#include "core/src/net/socket_addr.hpp"
#include "core/src/result.hpp"

namespace zelk::core::net::parser {

using ip_addr::IpAddr;
using ip_addr::Ipv4Addr;
using ip_addr::Ipv6Addr;
using socket_addr::SocketAddr;
using socket_addr::SocketAddrV4;
using socket_addr::SocketAddrV6;

// The kind of address that was being parsed; one byte.
enum class AddrKind : u8 { Ip = 0, Ipv4 = 1, Ipv6 = 2, Socket = 3, SocketV4 = 4, SocketV6 = 5 };

struct AddrParseError {
    AddrKind kind;
    // "invalid IP address syntax", ...
    ZELK_EXPORT Str description() const;
    friend constexpr bool operator==(AddrParseError, AddrParseError) = default;
};
static_assert(sizeof(AddrParseError) == 1);

// The text through `Formatter::pad`; Debug shows the structure.
ZELK_EXPORT fmt::Result fmt_display(const AddrParseError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const AddrParseError& e, fmt::Formatter& f);

// "to_digit: invalid radix -- radix must be in the range 2 to 36 inclusive".
[[noreturn]] ZELK_EXPORT ZELK_COLD void invalid_radix(SourceLocation loc);

// The value of each byte as a hex digit, 16 for anything else.
struct HexTable {
    u8 v[256];
    constexpr HexTable() : v() {
        for (u32 c = 0; c < 256; ++c)
            v[c] = c >= '0' && c <= '9'   ? static_cast<u8>(c - '0')
                   : c >= 'a' && c <= 'f' ? static_cast<u8>(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? static_cast<u8>(c - 'A' + 10)
                                          : 16;
    }
    constexpr u8 operator[](u8 c) const { return v[c]; }
};
inline constexpr HexTable HEX_VALUE{};

class Parser {
public:
    constexpr explicit Parser(Slice<const u8> input) : p_(input.ptr), end_(input.ptr + input.len) {}

    constexpr bool at_end() const { return p_ == end_; }
    constexpr Slice<const u8> remaining() const { return {p_, static_cast<usize>(end_ - p_)}; }

    // Consumes `c` if it comes next.
    constexpr bool read_given_char(u8 c) {
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // A maximal run of digits of `radix` (both letter cases above 10). With
    // a limit, a digit beyond it fails the read and the value is collected
    // in 32 bits, then checked against `T`; without one (`max_digits` 0),
    // each step is checked for overflow of `T`. No digits fail, as does a
    // zero with digits after it unless `allow_zero_prefix`.
    template <class T>
    constexpr Option<T> read_number(u32 radix, u32 max_digits, bool allow_zero_prefix,
                                    SourceLocation loc = SourceLocation::current()) {
        if (radix < 2 || radix > 36) invalid_radix(loc);
        const u8* start = p_;
        auto fail = [&]() -> Option<T> {
            p_ = start;
            return None;
        };
        u32 digits = 0;
        u32 small = 0;
        T value = 0;
        while (p_ != end_) {
            u32 d = digit(*p_, radix);
            if (d >= radix) break;
            ++digits;
            if (max_digits != 0) {
                if (digits > max_digits) return fail();
                small = small * radix + d;
            } else if (__builtin_mul_overflow(value, static_cast<T>(radix), &value) ||
                       __builtin_add_overflow(value, static_cast<T>(d), &value)) {
                return fail();
            }
            ++p_;
        }
        if (digits == 0) return fail();
        if (!allow_zero_prefix && digits > 1 && *start == '0') return fail();
        if (max_digits != 0) {
            if (small > static_cast<T>(~T{0})) return fail();
            value = static_cast<T>(small);
        }
        return Some(value);
    }

    // a.b.c.d: decimal octets of at most three digits, no leading zeros.
    constexpr Option<Ipv4Addr> read_ipv4_addr() {
        const u8* start = p_;
        u8 o[4];
        for (usize i = 0; i < 4; ++i) {
            if (i > 0 && !read_given_char('.')) {
                p_ = start;
                return None;
            }
            auto n = read_octet();
            if (n.is_none()) {
                p_ = start;
                return None;
            }
            o[i] = *n;
        }
        return Some(Ipv4Addr::from_octets(o));
    }

    // Groups before and after "::", an IPv4 tail only in the last two
    // groups.
    constexpr Option<Ipv6Addr> read_ipv6_addr() {
        const u8* start = p_;
        u16 head[8] = {};
        Groups h = read_groups(head, 8);
        if (h.count == 8) return Some(Ipv6Addr::from_segments(head));
        if (h.ipv4 || !read_given_char(':') || !read_given_char(':')) {
            p_ = start;
            return None;
        }
        u16 tail[7] = {};
        Groups t = read_groups(tail, 7 - h.count);
        u16 all[8] = {};
        for (usize i = 0; i < h.count; ++i) all[i] = head[i];
        for (usize i = 0; i < t.count; ++i) all[8 - t.count + i] = tail[i];
        return Some(Ipv6Addr::from_segments(all));
    }

    // "[" address ["%" scope] "]" ":" port.
    constexpr Option<SocketAddrV6> read_socket_addr_v6() {
        const u8* start = p_;
        auto fail = [&]() -> Option<SocketAddrV6> {
            p_ = start;
            return None;
        };
        if (!read_given_char('[')) return fail();
        auto ip = read_ipv6_addr();
        if (ip.is_none()) return fail();
        u32 scope = 0;
        if (read_given_char('%')) {
            auto s = read_number<u32>(10, 0, true);
            if (s.is_none()) return fail();
            scope = *s;
        }
        if (!read_given_char(']')) return fail();
        auto port = read_port();
        if (port.is_none()) return fail();
        return Some(SocketAddrV6(*ip, *port, 0, scope));
    }

    // a.b.c.d ":" port.
    constexpr Option<SocketAddrV4> read_socket_addr_v4() {
        const u8* start = p_;
        auto ip = read_ipv4_addr();
        if (ip.is_some()) {
            auto port = read_port();
            if (port.is_some()) return Some(SocketAddrV4(*ip, *port));
        }
        p_ = start;
        return None;
    }

private:
    struct Groups {
        usize count;
        bool ipv4;
    };

    static constexpr u32 digit(u8 c, u32 radix) {
        u32 d = static_cast<u32>(c) - '0';
        if (d < 10) return d;
        u32 l = (static_cast<u32>(c) | 0x20) - 'a';
        return l < 26 && radix > 10 ? l + 10 : 36;
    }

    constexpr Option<u8> read_octet() {
        // The common case inline: the limit of three digits and no leading
        // zeros, as `read_number<u8>(10, 3, false)` reads them.
        const u8* start = p_;
        u32 v = 0;
        usize n = 0;
        while (p_ != end_ && static_cast<u32>(*p_ - '0') < 10) {
            if (++n > 3) {
                p_ = start;
                return None;
            }
            v = v * 10 + static_cast<u32>(*p_ - '0');
            ++p_;
        }
        if (n == 0 || v > 255 || (n > 1 && *start == '0')) {
            p_ = start;
            return None;
        }
        return Some(static_cast<u8>(v));
    }

    // Up to `limit` groups separated by ":"; an IPv4 address fills two
    // groups and ends the run. A separator without a group after it is not
    // consumed.
    constexpr Groups read_groups(u16* groups, usize limit) {
        for (usize i = 0; i < limit; ++i) {
            const u8* before = p_;
            if (i > 0 && !read_given_char(':')) return {i, false};
            // One scan serves both readings: the group (one to four hex
            // digits, a fifth fails it) and the test for an IPv4 address,
            // which can only start with one to three decimal digits and a dot.
            const u8* q = p_;
            const u8* stop = end_ - p_ > 5 ? p_ + 5 : end_;
            u32 v = 0;
            while (q != stop) {
                u32 d = HEX_VALUE[*q];
                if (d >= 16) break;
                v = v << 4 | d;
                ++q;
            }
            usize n = static_cast<usize>(q - p_);
            if (q != end_ && *q == '.' && n <= 3 && i + 1 < limit) [[unlikely]] {
                bool decimal = true;
                for (const u8* c = p_; c != q; ++c) decimal = decimal && *c <= '9';
                auto v4 = decimal ? read_ipv4_addr() : Option<Ipv4Addr>(None);
                if (v4.is_some()) {
                    const u8(&o)[4] = v4->octets();
                    groups[i] = static_cast<u16>(o[0] << 8 | o[1]);
                    groups[i + 1] = static_cast<u16>(o[2] << 8 | o[3]);
                    return {i + 2, true};
                }
            }
            if (n == 0 || n > 4) {
                p_ = before;
                return {i, false};
            }
            groups[i] = static_cast<u16>(v);
            p_ = q;
        }
        return {limit, false};
    }

    constexpr Option<u16> read_port() {
        const u8* start = p_;
        if (read_given_char(':')) {
            auto port = read_number<u16>(10, 0, true);
            if (port.is_some()) return port;
        }
        p_ = start;
        return None;
    }

    const u8* p_;
    const u8* end_;
};

// The entry points: the whole input, or the error of the kind asked for.
// An IPv4 address is at most 15 bytes; longer input fails before parsing.
ZELK_EXPORT Result<Ipv4Addr, AddrParseError> parse_ipv4(Slice<const u8> s);
ZELK_EXPORT Result<Ipv6Addr, AddrParseError> parse_ipv6(Slice<const u8> s);
// IPv4 first: input that starts with an IPv4 address is never read as IPv6.
ZELK_EXPORT Result<IpAddr, AddrParseError> parse_ip(Slice<const u8> s);
ZELK_EXPORT Result<SocketAddrV4, AddrParseError> parse_socket_v4(Slice<const u8> s);
ZELK_EXPORT Result<SocketAddrV6, AddrParseError> parse_socket_v6(Slice<const u8> s);
ZELK_EXPORT Result<SocketAddr, AddrParseError> parse_socket(Slice<const u8> s);

inline Slice<const u8> bytes_of(Str s) { return {s.bytes(), s.len}; }

// `T::parse_ascii(bytes)` and `T::from_str(text)` for each address type.
template <class T>
struct Parse;
#define ZELK_NET_PARSE(T, FN)                                                             \
    template <>                                                                           \
    struct Parse<T> {                                                                     \
        static Result<T, AddrParseError> parse_ascii(Slice<const u8> b) { return FN(b); } \
        static Result<T, AddrParseError> from_str(Str s) { return FN(bytes_of(s)); }      \
    };
ZELK_NET_PARSE(Ipv4Addr, parse_ipv4)
ZELK_NET_PARSE(Ipv6Addr, parse_ipv6)
ZELK_NET_PARSE(IpAddr, parse_ip)
ZELK_NET_PARSE(SocketAddrV4, parse_socket_v4)
ZELK_NET_PARSE(SocketAddrV6, parse_socket_v6)
ZELK_NET_PARSE(SocketAddr, parse_socket)
#undef ZELK_NET_PARSE

template <class T>
Result<T, AddrParseError> parse_ascii(Slice<const u8> b) {
    return Parse<T>::parse_ascii(b);
}
template <class T>
Result<T, AddrParseError> from_str(Str s) {
    return Parse<T>::from_str(s);
}

}  // namespace zelk::core::net::parser

namespace zelk::core::net {
using parser::AddrParseError;
}  // namespace zelk::core::net
