/*
 * Each operation decodes one hexadecimal argument into bytes, text or a character, hands it to one
 * library formatter or property query, and answers with the outcome. The argument parsers write
 * the `bad` response themselves before returning None, so a handler that gets None must leave
 * without writing anything more. Formatted text leaves through `respond` as hexadecimal, while
 * property answers leave through `boolean` as plain words.
 */
#include "escape.hpp"

#include "alloc/src/fmt.hpp"
#include "core/src/bstr.hpp"
#include "core/src/char/convert.hpp"
#include "core/src/char/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/slice/ascii.hpp"
#include "core/src/str/iter.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"
#include "core/src/unicode/printable.hpp"
#include "core/src/unicode/unicode_data.hpp"
#include "hex.hpp"

namespace zelk::conform::escape {

namespace {

namespace zf = core::fmt;

inline constexpr Str BAD_UTF8 = "text is not UTF-8";
inline constexpr Str BAD_CHAR = "not a character";

// A formatting function's error cannot happen here: the escapes only write
// and the string never fails, so every request gets its text.
void respond(Response& out, zf::Arguments a) {
    auto s = alloc::fmt::format_inner(a);
    out.ok();
    out.hex_field(s.as_bytes());
}

void boolean(Response& out, bool b) {
    out.ok();
    out.field(b ? Str("true") : Str("false"));
}

}  // namespace

// The returned slice views the line buffer: decoding has overwritten the first half of `f`, so the
// same field can't be decoded a second time and the bytes live only as long as the line. The
// digits `c3a9` become two bytes.
Option<Slice<const u8>> bytes_arg(Field f, Response& out) {
    auto b = hex::decode_in_place(f);
    if (b.is_none()) {
        out.bad(reason::INVALID_HEX);
        return None;
    }
    return Some(Slice<const u8>{b->ptr, b->len});
}

Option<Str> text_arg(Field f, Response& out) {
    auto b = bytes_arg(f, out);
    if (b.is_none()) return None;
    // Valid hexadecimal can still spell ill-formed text, so this second check decides whether a
    // Str may be built. `c3a9` passes as one two-byte character; `c3` alone is a cut-off sequence
    // and answers `bad`.
    if (core::str::validations::run_utf8_validation(b->ptr, b->len).is_err()) {
        out.bad(BAD_UTF8);
        return None;
    }
    return Some(Str(b->ptr, b->len));
}

// A code point in hexadecimal that is a Unicode scalar value.
Option<char32_t> char_arg(Field f, Response& out) {
    Str s = text(f);
    u32 v = 0;
    // Six digits are enough for the highest code point, 10ffff, and keep `v` far below the u32
    // limit. An empty field must fail here, or it would pass as U+0000.
    bool ok = s.len >= 1 && s.len <= 6;
    for (usize i = 0; ok && i < s.len; ++i) {
        char c = s.ptr[i];
        // Both letter cases are accepted, unlike in `hex::digit_value`. Any other character maps
        // to 16, which is no digit value, so `ok` turns false and the loop ends.
        u32 d = c >= '0' && c <= '9'   ? static_cast<u32>(c - '0')
                : c >= 'a' && c <= 'f' ? static_cast<u32>(c - 'a' + 10)
                : c >= 'A' && c <= 'F' ? static_cast<u32>(c - 'A' + 10)
                                       : 16;
        ok = d < 16;
        v = v * 16 + d;
    }
    // The range check is left to the conversion: `d800` has good digits but is a surrogate, and
    // `110000` lies past the last code point. After a bad digit `v` is meaningless, which is why
    // `ok` is tested as well.
    auto c = core::char_::convert::char_try_from_u32(v);
    if (!ok || c.is_err()) {
        out.bad(BAD_CHAR);
        return None;
    }
    return Some(c.value());
}

void str_debug(Args args, Response& out) {
    if (auto s = text_arg(args.ptr[0], out)) respond(out, zf::format_args<"{:?}">(*s));
}
void str_escape_debug(Args args, Response& out) {
    if (auto s = text_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{}">(core::str::escape_debug(*s)));
}
void str_escape_default(Args args, Response& out) {
    if (auto s = text_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{}">(core::str::escape_default(*s)));
}
void str_escape_unicode(Args args, Response& out) {
    if (auto s = text_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{}">(core::str::escape_unicode(*s)));
}

void char_debug(Args args, Response& out) {
    if (auto c = char_arg(args.ptr[0], out)) respond(out, zf::format_args<"{:?}">(*c));
}
void char_escape_default(Args args, Response& out) {
    if (auto c = char_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{}">(core::char_::escape_default(*c)));
}
void char_escape_unicode(Args args, Response& out) {
    if (auto c = char_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{}">(core::char_::escape_unicode(*c)));
}
void char_printable(Args args, Response& out) {
    if (auto c = char_arg(args.ptr[0], out)) boolean(out, core::unicode::is_printable(*c));
}
void char_grapheme_extend(Args args, Response& out) {
    if (auto c = char_arg(args.ptr[0], out)) boolean(out, core::char_::is_grapheme_extended(*c));
}

// The byte operations take `bytes_arg` rather than `text_arg`, so ill-formed UTF-8 reaches the
// formatter instead of being refused.
void bytes_debug(Args args, Response& out) {
    if (auto b = bytes_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{:?}">(core::bstr::ByteStr{*b}));
}
void osstr_debug(Args args, Response& out) {
    if (auto b = bytes_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{:?}">(core::str::lossy::Debug{*b}));
}
void bytes_escape_ascii(Args args, Response& out) {
    if (auto b = bytes_arg(args.ptr[0], out))
        respond(out, zf::format_args<"{}">(core::slice::escape_ascii(*b)));
}

}  // namespace zelk::conform::escape
