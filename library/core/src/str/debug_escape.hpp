// The escaping of characters in Debug forms, as far as this module needs it
// until the character escapes (`escape_debug`) exist: backslash, the quote
// of the enclosing literal, \t \r \n \0, and other control characters as
// \u{...}. Non-printable and combining characters follow once the full rules
// are available.
#pragma once

#include "core/src/fmt/mod.hpp"

namespace zelk::core::str::debug_escape {

// `quote` is the enclosing quote ('\'' for a character, '"' for text).
inline fmt::Result write_escaped(fmt::Formatter& f, u32 c, char quote) {
    switch (c) {
        case '\t':
            return f.write_str("\\t");
        case '\r':
            return f.write_str("\\r");
        case '\n':
            return f.write_str("\\n");
        case '\0':
            return f.write_str("\\0");
        case '\\':
            return f.write_str("\\\\");
        default:
            break;
    }
    if (c == static_cast<u32>(quote)) {
        char esc[2] = {'\\', quote};
        return f.write_str(Str(esc, 2));
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return f.write_fmt(fmt::format_args<"\\u{{{:x}}}">(c));
    return f.write_char(static_cast<char32_t>(c));
}

}  // namespace zelk::core::str::debug_escape
