/*
 * Formats escaped bytes and single ASCII characters. Display gives the text itself, padded in the
 * case of a character; Debug gives a fixed placeholder for the escape iterator and a quoted
 * literal for a character.
 */
#include "core/src/ascii/mod.hpp"

#include "core/src/ascii/ascii_char.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::core::ascii {

fmt::Result fmt_display(const EscapeDefault& e, fmt::Formatter& f) {
    return f.write_str(e.as_str());
}
fmt::Result fmt_debug(const EscapeDefault&, fmt::Formatter& f) {
    return f.debug_struct("EscapeDefault").finish_non_exhaustive();
}

fmt::Result ascii_char::fmt_display(AsciiChar c, fmt::Formatter& f) {
    char b = static_cast<char>(to_u8(c));
    return f.pad(Str(&b, 1));
}

// The escape is chosen first and then written between single quotes, stopping at the first write
// that fails. NUL has its own case and gives '\0', a tab gives '\t', and 0x1B falls to the
// hexadecimal form. 0x7F is tested separately because it is a control character above the
// printable range.
fmt::Result ascii_char::fmt_debug(AsciiChar c, fmt::Formatter& f) {
    u8 b = to_u8(c);
    escape::EscapeIterInner e;
    switch (b) {
        case 0:
            e = escape::EscapeIterInner::backslash('0');
            break;
        case '\t':
            e = escape::EscapeIterInner::backslash('t');
            break;
        case '\n':
            e = escape::EscapeIterInner::backslash('n');
            break;
        case '\r':
            e = escape::EscapeIterInner::backslash('r');
            break;
        case '\'':
        case '\\':
            e = escape::EscapeIterInner::backslash(static_cast<char>(b));
            break;
        default:
            // The double quote needs no escape between single quotes.
            if (b < 0x20 || b == 0x7F)
                e = escape::EscapeIterInner::hex(b, false);
            else
                e = escape::EscapeIterInner::printable(b);
    }
    if (f.write_char(U'\'').is_err()) return fmt::ERR;
    if (f.write_str(e.as_str()).is_err()) return fmt::ERR;
    return f.write_char(U'\'');
}

}  // namespace zelk::core::ascii
