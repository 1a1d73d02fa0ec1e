// The escapes of one character: Debug form, code-point form, default form.
#pragma once

#include "core/src/escape.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::char_ {

// Which characters `escape_debug_ext` escapes beyond the fixed ones; three
// booleans in the low three bytes of a word.
struct EscapeDebugExtArgs {
    bool escape_grapheme_extended;
    bool escape_single_quote;
    bool escape_double_quote;
};
// Character Debug: extenders and the single quote.
inline constexpr EscapeDebugExtArgs CHAR_DEBUG{true, true, false};
// String Debug: extenders and the double quote.
inline constexpr EscapeDebugExtArgs STR_DEBUG{true, false, true};
// Byte strings and the first character of `str::escape_debug`: all three.
inline constexpr EscapeDebugExtArgs ESCAPE_ALL{true, true, true};
// The characters after the first in `str::escape_debug`: both quotes.
inline constexpr EscapeDebugExtArgs QUOTES_ONLY{false, true, true};

// An iterator over one escape's characters; Display writes what is left.
// The tag keeps the three kinds apart.
template <class Tag>
class CharEscape {
public:
    constexpr explicit CharEscape(escape::EscapeIterInner e) : e_(e) {}
    Option<char32_t> next() { return e_.next(); }
    Option<char32_t> next_back() { return e_.next_back(); }
    constexpr usize len() const { return e_.len(); }
    Str as_str() const { return e_.as_str(); }
    // A single character written as itself.
    constexpr bool is_unchanged() const { return e_.is_unchanged(); }
    const escape::EscapeIterInner& inner() const { return e_; }

    friend fmt::Result fmt_display(const CharEscape& e, fmt::Formatter& f) {
        return escape::fmt_display(e.e_, f);
    }
    // "EscapeDebug { .. }" and likewise.
    friend fmt::Result fmt_debug(const CharEscape&, fmt::Formatter& f) {
        return escape::fmt_debug_escape(Tag::NAME, f);
    }

private:
    escape::EscapeIterInner e_;
};
struct DebugTag {
    static constexpr Str NAME = "EscapeDebug";
};
struct DefaultTag {
    static constexpr Str NAME = "EscapeDefault";
};
struct UnicodeTag {
    static constexpr Str NAME = "EscapeUnicode";
};
using EscapeDebug = CharEscape<DebugTag>;
using EscapeDefault = CharEscape<DefaultTag>;
using EscapeUnicode = CharEscape<UnicodeTag>;

// \0 \t \n \r \\; the quotes that `args` names; a grapheme extender (when
// asked) and every unprintable character as \u{...}; anything else unchanged.
ZELK_EXPORT EscapeDebug escape_debug_ext(char32_t c, EscapeDebugExtArgs args);
inline EscapeDebug escape_debug(char32_t c) { return escape_debug_ext(c, ESCAPE_ALL); }
// \u{...} with lowercase hexadecimal digits, no leading zeros.
inline EscapeUnicode escape_unicode(char32_t c) { return EscapeUnicode(escape::escape_unicode(c)); }
// \t \r \n; \\ \' \"; printable ASCII unchanged; everything else \u{...}.
ZELK_EXPORT EscapeDefault escape_default(char32_t c);

// Whether `c` extends the preceding grapheme (combining marks and the like).
ZELK_EXPORT bool is_grapheme_extended(char32_t c);

}  // namespace zelk::core::char_
