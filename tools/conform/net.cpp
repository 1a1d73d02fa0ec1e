/*
 * Parses decoded text as the address type that the request names and prints the parsed value back,
 * so one request exercises both parser and printer. Text that the parser refuses is a normal `err`
 * result with its description; `bad` is kept for broken hexadecimal and unknown kinds. The
 * hexadecimal is checked first.
 */
#include "net.hpp"

#include "core/src/net/display_buffer.hpp"
#include "core/src/net/parser.hpp"
#include "hex.hpp"

namespace zelk::conform::net {

namespace {

namespace zn = core::net;

inline constexpr Str BAD_KIND = "unknown address kind";

// The printed form is ASCII without tabs, so it goes out as it is, like the
// numbers of the other parsers.
template <class T>
void answer(Slice<const u8> text, Response& out) {
    auto r = zn::parser::parse_ascii<T>(text);
    if (r.is_err()) {
        out.err();
        out.field(r.error().description());
        return;
    }
    // The longest form is an IPv6 socket address with a scope: 39 characters of address, 2
    // brackets, `%` with 10 digits and `:` with 5 digits make 58.
    zn::display_buffer::DisplayBuffer<58> buf;
    auto f = core::fmt::Formatter::new_(buf);
    (void)fmt_display(r.value(), f);
    out.ok();
    out.field(buf.as_str());
}

}  // namespace

void ip_parse(Args args, Response& out) {
    Str kind = text(args.ptr[0]);
    Option<Slice<u8>> bytes = hex::decode_in_place(args.ptr[1]);
    if (bytes.is_none()) return out.bad(reason::INVALID_HEX);
    Slice<const u8> s{bytes->ptr, bytes->len};
    if (kind == Str("v4")) return answer<zn::Ipv4Addr>(s, out);
    if (kind == Str("v6")) return answer<zn::Ipv6Addr>(s, out);
    if (kind == Str("any")) return answer<zn::IpAddr>(s, out);
    if (kind == Str("sock")) return answer<zn::SocketAddr>(s, out);
    if (kind == Str("sock4")) return answer<zn::SocketAddrV4>(s, out);
    if (kind == Str("sock6")) return answer<zn::SocketAddrV6>(s, out);
    out.bad(BAD_KIND);
}

}  // namespace zelk::conform::net
