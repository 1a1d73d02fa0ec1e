/*
 * Answers requests that check or convert encoded text held in hexadecimal fields. Arguments pass
 * through helpers that write the bad reply themselves, so an operation returns at once on none.
 * Both UTF-16 operations share one routine that differs only in whether malformed input is
 * replaced or reported. Conversion errors are replied as err, apart from the bad used for unusable
 * arguments.
 */
#include "utf.hpp"

#include "alloc/src/str.hpp"
#include "core/src/char/decode.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/converts.hpp"
#include "hex.hpp"

namespace zelk::conform::utf {

namespace {

using core::char_::decode::ByteOrder;

Option<Slice<u8>> bytes_arg(Field f, Response& out) {
    auto b = hex::decode_in_place(f);
    if (b.is_none()) out.bad(reason::INVALID_HEX);
    return b;
}

// Matches exactly "le" or "be"; any other spelling, such as "LE", is refused.
Option<ByteOrder> order_arg(Field f, Response& out) {
    if (text(f) == Str("le")) return Some(ByteOrder::Little);
    if (text(f) == Str("be")) return Some(ByteOrder::Big);
    out.bad("byte order is not le or be");
    return None;
}

void write_number(Response& out, usize n) {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615.
    char buf[20];
    usize pos = sizeof buf;
    do {
        buf[--pos] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.field(Str(buf + pos, sizeof buf - pos));
}

// The Display text of an error, for `err` responses.
struct TextBuffer {
    char buf[256];
    usize len = 0;
    core::fmt::Result write_str(Str s) {
        // len never exceeds 256, so the subtraction cannot wrap. A piece that does not fit is
        // refused whole: with len at 250, 6 bytes are taken and 7 are not.
        if (s.len > sizeof buf - len) return core::fmt::ERR;
        for (usize i = 0; i < s.len; ++i) buf[len++] = s.ptr[i];
        return core::fmt::OK;
    }
};

template <class E>
void err_text(Response& out, const E& e) {
    // The text is formatted into a local buffer first, so that it goes out as one field however
    // many pieces the formatter writes.
    TextBuffer t;
    (void)core::fmt::write(t, core::fmt::format_args<"{}">(e));
    out.err();
    out.field(Str(t.buf, t.len));
}

void string_field(Response& out, const String& s) {
    out.ok();
    out.hex_field(s.as_bytes());
}

void utf16_op(Args args, Response& out, bool lossy) {
    // The order is checked before the bytes, so it is the error reported when both are wrong.
    auto order = order_arg(args.ptr[0], out);
    if (order.is_none()) return;
    auto b = bytes_arg(args.ptr[1], out);
    if (b.is_none()) return;
    Slice<const u8> bytes{b->ptr, b->len};
    bool le = *order == ByteOrder::Little;
    if (lossy) {
        return string_field(out, le ? alloc::string::from_utf16le_lossy(bytes)
                                    : alloc::string::from_utf16be_lossy(bytes));
    }
    auto r = le ? alloc::string::from_utf16le(bytes) : alloc::string::from_utf16be(bytes);
    if (r.is_err()) return err_text(out, r.error());
    string_field(out, r.value());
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
    // A raw length of 0 stands for no length and is written as a word: valid_up_to 1 with length 0
    // gives err 1 none, with length 2 err 1 2.
    if (len == 0)
        out.field("none");
    else
        write_number(out, len);
}

void utf8_lossy(Args args, Response& out) {
    auto b = bytes_arg(args.ptr[0], out);
    if (b.is_none()) return;
    auto text = alloc::string::from_utf8_lossy({b->ptr, b->len});
    out.ok();
    out.hex_field({text.as_str().bytes(), text.as_str().len});
}

void utf16_decode(Args args, Response& out) { utf16_op(args, out, false); }
void utf16_lossy(Args args, Response& out) { utf16_op(args, out, true); }

}  // namespace zelk::conform::utf
