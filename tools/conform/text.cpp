/*
 * Answers requests on characters and strings by passing library functions to a few shared helpers.
 * Each public operation picks a function, and the helper parses the arguments, calls it and writes
 * the reply. Arguments are parsed before ok is written. When parsing yields none, the helper
 * returns at once and adds nothing, as the parser was itself given the Response.
 */
#include "text.hpp"

#include "alloc/src/str.hpp"
#include "core/src/str/pattern.hpp"
#include "core/src/unicode/unicode_data.hpp"
#include "escape.hpp"

namespace zelk::conform::text_ops {

namespace {

namespace zu = core::unicode;

using escape::char_arg;
using escape::text_arg;

// Lowercase hexadecimal without leading zeros.
Str hex_code(u32 v, char (&buf)[8]) {
    // Eight digits cover 32 bits, so the buffer cannot overrun. For 0xdf the loop stores 'f', then
    // 'd' before it, and 0 still gives "0". The result points into the caller's buf, which must
    // outlive it.
    usize i = sizeof buf;
    do {
        buf[--i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v != 0);
    return Str(buf + i, sizeof buf - i);
}

void mapping(Args args, Response& out, zu::conversions::CaseChars (*map)(char32_t)) {
    auto c = char_arg(args.ptr[0], out);
    if (c.is_none()) return;
    zu::conversions::CaseChars m = map(*c);
    out.ok();
    char buf[8];
    // Writes one field per code point present: {0x53, 0x53, 0} gives 53 and 53, while {0, 0, 0}
    // gives the single field 0.
    for (usize k = 0; k < 3; ++k) {
        // U+0000 maps to itself; a 0 after the first is an absent character.
        if (k > 0 && m.c[k] == 0) break;
        out.field(hex_code(static_cast<u32>(m.c[k]), buf));
    }
}

void converted(Args args, Response& out, alloc::string::String (*conv)(Str)) {
    auto s = text_arg(args.ptr[0], out);
    if (s.is_none()) return;
    auto r = conv(*s);
    out.ok();
    out.hex_field(r.as_bytes());
}

// The haystack is parsed before the needle, so when both are invalid only the first is reported. A
// match at index 0 is written as "0", distinct from "none".
void search(Args args, Response& out, Option<usize> (*find)(Str, Str)) {
    auto h = text_arg(args.ptr[0], out);
    if (h.is_none()) return;
    auto n = text_arg(args.ptr[1], out);
    if (n.is_none()) return;
    auto at = find(*h, *n);
    out.ok();
    if (at.is_none()) {
        out.field("none");
        return;
    }
    char buf[24];
    usize i = sizeof buf, v = *at;
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    out.field(Str(buf + i, sizeof buf - i));
}

}  // namespace

void char_props(Args args, Response& out) {
    auto c = char_arg(args.ptr[0], out);
    if (c.is_none()) return;
    // The order of this table is the order of the reply's fields, so a new entry or a swap changes
    // the format.
    bool (*const props[])(char32_t) = {
        zu::is_alphabetic,           zu::is_lowercase,   zu::is_uppercase,
        zu::is_case_ignorable,       zu::is_white_space, zu::is_numeric,
        zu::grapheme_extend::lookup, zu::is_titlecase,
    };
    out.ok();
    for (auto p : props) out.field(p(*c) ? Str("1") : Str("0"));
}

void char_lower(Args args, Response& out) { mapping(args, out, zu::conversions::to_lower); }
void char_upper(Args args, Response& out) { mapping(args, out, zu::conversions::to_upper); }
void char_title(Args args, Response& out) { mapping(args, out, zu::conversions::to_title); }

void str_lower(Args args, Response& out) { converted(args, out, alloc::str::to_lowercase); }
void str_upper(Args args, Response& out) { converted(args, out, alloc::str::to_uppercase); }

void str_find(Args args, Response& out) {
    // The cast names the exact signature search expects, which also selects that overload if the
    // name has several.
    search(args, out, static_cast<Option<usize> (*)(Str, Str)>(core::str::find));
}
void str_rfind(Args args, Response& out) {
    search(args, out, static_cast<Option<usize> (*)(Str, Str)>(core::str::rfind));
}

}  // namespace zelk::conform::text_ops
