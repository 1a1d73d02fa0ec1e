// Escaping single bytes the way byte-string literals are written.
#pragma once

#include "core/src/escape.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::ascii {

// The escape table: an entry below 0x80 is the byte itself; ESCAPE_MARK
// alone asks for \xNN; ESCAPE_MARK plus a letter or byte is that after a
// backslash.
inline constexpr u8 ESCAPE_MARK = 0x80;
inline constexpr auto ESCAPE_TABLE_DATA = [] {
    struct T {
        u8 v[256];
    } t{};
    for (usize b = 0; b < 256; ++b) {
        u8 e = ESCAPE_MARK;
        if (b >= 0x20 && b < 0x7F) e = static_cast<u8>(b);
        if (b == '"' || b == '\'' || b == '\\') e = static_cast<u8>(ESCAPE_MARK | b);
        if (b == '\t') e = ESCAPE_MARK | 't';
        if (b == '\n') e = ESCAPE_MARK | 'n';
        if (b == '\r') e = ESCAPE_MARK | 'r';
        t.v[b] = e;
    }
    return t;
}();
inline constexpr const u8 (&ESCAPE_TABLE)[256] = ESCAPE_TABLE_DATA.v;

// The escape of one byte: 1 to 4 ASCII characters.
class EscapeDefault {
public:
    constexpr explicit EscapeDefault(escape::EscapeIterInner e) : e_(e) {}
    Option<u8> next() {
        auto c = e_.next();
        if (c.is_none()) return None;
        return Some(static_cast<u8>(*c));
    }
    Option<u8> next_back() {
        auto c = e_.next_back();
        if (c.is_none()) return None;
        return Some(static_cast<u8>(*c));
    }
    usize len() const { return e_.len(); }
    Str as_str() const { return e_.as_str(); }

private:
    escape::EscapeIterInner e_;
};

// Printable ASCII other than quotes and backslash as itself; \t \n \r; \" \'
// \\; every other byte as \x and two lowercase hexadecimal digits.
inline EscapeDefault escape_default(u8 b) {
    return EscapeDefault(escape::EscapeIterInner::ascii(b));
}

// Display writes the remaining escape; Debug is "EscapeDefault { .. }".
ZELK_EXPORT fmt::Result fmt_display(const EscapeDefault& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const EscapeDefault& e, fmt::Formatter& f);

}  // namespace zelk::core::ascii
