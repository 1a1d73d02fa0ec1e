#include "core/src/char/mod.hpp"

#include "core/src/fmt/mod.hpp"
#include "core/src/unicode/printable.hpp"
#include "core/src/unicode/unicode_data.hpp"

namespace zelk::core::char_ {

using escape::EscapeIterInner;

bool is_grapheme_extended(char32_t c) { return unicode::grapheme_extend::lookup(c); }

EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args) {
    switch (c) {
        case U'\0':
            return EscapeDebug(EscapeIterInner::backslash('0'));
        case U'\t':
            return EscapeDebug(EscapeIterInner::backslash('t'));
        case U'\r':
            return EscapeDebug(EscapeIterInner::backslash('r'));
        case U'\n':
            return EscapeDebug(EscapeIterInner::backslash('n'));
        case U'\\':
            return EscapeDebug(EscapeIterInner::backslash('\\'));
        case U'"':
            if (args.escape_double_quote) return EscapeDebug(EscapeIterInner::backslash('"'));
            // A quote that was not asked for goes on to the checks below like an ordinary
            // character.
            break;
        case U'\'':
            if (args.escape_single_quote) return EscapeDebug(EscapeIterInner::backslash('\''));
            break;
        default:
            break;
    }
    if (args.escape_grapheme_extended && is_grapheme_extended(c))
        return EscapeDebug(EscapeIterInner::unicode(c));
    if (unicode::is_printable(c)) return EscapeDebug(EscapeIterInner::printable(c));
    return EscapeDebug(EscapeIterInner::unicode(c));
}

EscapeDefault escape_default(char32_t c) {
    switch (c) {
        case U'\t':
            return EscapeDefault(EscapeIterInner::backslash('t'));
        case U'\r':
            return EscapeDefault(EscapeIterInner::backslash('r'));
        case U'\n':
            return EscapeDefault(EscapeIterInner::backslash('n'));
        case U'\\':
        case U'\'':
        case U'"':
            // The cast loses nothing, as these three characters are ASCII.
            return EscapeDefault(EscapeIterInner::backslash(static_cast<char>(c)));
        default:
            // The backslash and both quotes lie in this range but were handled above.
            if (c >= 0x20 && c <= 0x7E) return EscapeDefault(EscapeIterInner::printable(c));
            return EscapeDefault(EscapeIterInner::unicode(c));
    }
}

}  // namespace zelk::core::char_
