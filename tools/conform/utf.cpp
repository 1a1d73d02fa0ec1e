#include "utf.hpp"

#include "core/src/char/decode.hpp"
#include "core/src/str/converts.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"
#include "hex.hpp"

namespace zelk::conform::utf {

namespace {

using core::char_::decode::ByteOrder;
using core::char_::decode::decode_utf16_with;
using core::char_::decode::unit_from_bytes;

inline constexpr Str LONE_SURROGATE = "invalid utf-16: lone surrogate found";
inline constexpr Str ODD_BYTES = "invalid utf-16: odd number of bytes";

Option<Slice<u8>> bytes_arg(Field f, Response& out) {
    auto b = hex::decode_in_place(f);
    if (b.is_none()) out.bad(reason::INVALID_HEX);
    return b;
}

Option<ByteOrder> order_arg(Field f, Response& out) {
    if (text(f) == Str("le")) return Some(ByteOrder::Little);
    if (text(f) == Str("be")) return Some(ByteOrder::Big);
    out.bad("byte order is not le or be");
    return None;
}

void write_number(Response& out, usize n) {
    char buf[20];
    usize pos = sizeof buf;
    do {
        buf[--pos] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.field(Str(buf + pos, sizeof buf - pos));
}

// Decodes the even part of `b`; `lossy` decides what an unpaired surrogate
// does. Returns false when strict decoding met one.
template <ByteOrder O>
bool decode_units(Slice<const u8> b, Response& out, bool lossy, bool write) {
    u8 enc[4];
    return decode_utf16_with(
        b.len / 2, [&](usize i) { return unit_from_bytes<O>(b.ptr, i); },
        [&](u32 code) {
            if (write) out.hex_more({enc, core::str::validations::encode_utf8_raw(code, enc)});
        },
        [&](u16) {
            if (lossy && write)
                out.hex_more(Slice<const u8>{core::str::lossy::REPLACEMENT_CHARACTER.bytes(), 3});
            return lossy;
        });
}

template <ByteOrder O>
void utf16(Slice<const u8> b, Response& out, bool lossy) {
    if (!lossy) {
        if (b.len % 2 != 0) {
            out.err();
            return out.field(ODD_BYTES);
        }
        // Check first, so that nothing is written before an error.
        if (!decode_units<O>(b, out, false, false)) {
            out.err();
            return out.field(LONE_SURROGATE);
        }
    }
    out.ok();
    out.begin_hex_field();
    decode_units<O>(b, out, lossy, true);
    if (b.len % 2 != 0)
        out.hex_more(Slice<const u8>{core::str::lossy::REPLACEMENT_CHARACTER.bytes(), 3});
}

void utf16_op(Args args, Response& out, bool lossy) {
    auto order = order_arg(args.ptr[0], out);
    if (order.is_none()) return;
    auto b = bytes_arg(args.ptr[1], out);
    if (b.is_none()) return;
    Slice<const u8> bytes{b->ptr, b->len};
    if (*order == ByteOrder::Little)
        utf16<ByteOrder::Little>(bytes, out, lossy);
    else
        utf16<ByteOrder::Big>(bytes, out, lossy);
}

}  // namespace

void utf8_validate(Args args, Response& out) {
    auto b = bytes_arg(args.ptr[0], out);
    if (b.is_none()) return;
    auto r = core::str::from_utf8({b->ptr, b->len});
    if (r.is_ok()) return out.ok();
    out.err();
    write_number(out, r.error().valid_up_to());
    u8 len = r.error().error_len_raw();
    if (len == 0)
        out.field("none");
    else
        write_number(out, len);
}

void utf8_lossy(Args args, Response& out) {
    auto b = bytes_arg(args.ptr[0], out);
    if (b.is_none()) return;
    out.ok();
    out.begin_hex_field();
    core::str::lossy::for_each_lossy_piece({b->ptr, b->len}, [&](Str s) {
        out.hex_more({s.bytes(), s.len});
    });
}

void utf16_decode(Args args, Response& out) { utf16_op(args, out, false); }
void utf16_lossy(Args args, Response& out) { utf16_op(args, out, true); }

}  // namespace zelk::conform::utf
