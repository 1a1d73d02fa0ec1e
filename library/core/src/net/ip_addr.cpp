/*
 * Turns addresses into text in a raw character buffer and hands that text to the formatter. The
 * writers advance a pointer without any bounds check and return the byte count. The display
 * functions must pass that count to `set_len` before `as_str`, or the buffer would still read as
 * empty. An `IpAddr` only selects the printer of its family.
 */
#include "core/src/net/ip_addr.hpp"

#include "core/src/net/display_buffer.hpp"
#include "core/src/net/text.hpp"

namespace zelk::core::net::ip_addr {

usize write_ipv4(const Ipv4Addr& a, char* out) {
    const u8(&o)[4] = a.octets();
    char* p = out;
    p += text::write_decimal(o[0], p);
    *p++ = '.';
    p += text::write_decimal(o[1], p);
    *p++ = '.';
    p += text::write_decimal(o[2], p);
    *p++ = '.';
    p += text::write_decimal(o[3], p);
    return static_cast<usize>(p - out);
}

namespace {

char* write_segments(const Ipv6Addr& a, usize from, usize to, char* p) {
    for (usize i = from; i < to; ++i) {
        // Testing against `from` rather than 0 keeps the part after "::" from starting with a
        // third colon; an empty range writes nothing.
        if (i != from) *p++ = ':';
        p += text::write_hex(a.segment(i), p);
    }
    return p;
}

}  // namespace

usize write_ipv6(const Ipv6Addr& a, char* out) {
    char* p = out;
    const u8(&o)[16] = a.octets();
    if (a.is_ipv4_mapped()) {
        const char prefix[] = "::ffff:";
        // Stops at 7 to leave out the array's terminating zero.
        for (usize i = 0; i < 7; ++i) *p++ = prefix[i];
        return 7 + write_ipv4(Ipv4Addr(o[12], o[13], o[14], o[15]), p);
    }
    // The longest run of zero segments; of equal runs the first.
    usize best_start = 0, best_len = 0, run_start = 0, run_len = 0;
    for (usize i = 0; i < 8; ++i) {
        if (a.segment(i) == 0) {
            if (run_len == 0) run_start = i;
            ++run_len;
            if (run_len > best_len) {
                best_start = run_start;
                best_len = run_len;
            }
        } else {
            run_len = 0;
        }
    }
    // One zero segment alone is not shortened. With 2001:db8:0:0:1:0:0:1 both runs have length 2,
    // the first wins, and the text is 2001:db8::1:0:0:1.
    if (best_len < 2) return static_cast<usize>(write_segments(a, 0, 8, p) - out);
    p = write_segments(a, 0, best_start, p);
    *p++ = ':';
    *p++ = ':';
    p = write_segments(a, best_start + best_len, 8, p);
    return static_cast<usize>(p - out);
}

fmt::Result fmt_display(const Ipv4Addr& a, fmt::Formatter& f) {
    display_buffer::DisplayBuffer<15> buf;
    buf.set_len(write_ipv4(a, buf.data()));
    return f.pad(buf.as_str());
}

fmt::Result fmt_display(const Ipv6Addr& a, fmt::Formatter& f) {
    // Eight groups of four digits and seven colons make 39; the mapped form needs at most 7 + 15 =
    // 22.
    display_buffer::DisplayBuffer<39> buf;
    buf.set_len(write_ipv6(a, buf.data()));
    return f.pad(buf.as_str());
}

fmt::Result fmt_display(const IpAddr& a, fmt::Formatter& f) {
    return a.is_ipv4() ? fmt_display(a.v4(), f) : fmt_display(a.v6(), f);
}

fmt::Result fmt_debug(const Ipv6MulticastScope& s, fmt::Formatter& f) {
    static constexpr Str NAMES[] = {"InterfaceLocal", "LinkLocal", "RealmLocal",
                                    "AdminLocal",     "SiteLocal", "OrganizationLocal",
                                    "Global"};
    // The enumerator is the index, so the names must keep the order of the enum.
    return f.write_str(NAMES[static_cast<u8>(s)]);
}

}  // namespace zelk::core::net::ip_addr
