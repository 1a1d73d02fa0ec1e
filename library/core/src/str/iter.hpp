// Iterators over a string: its characters, and its characters escaped.
#pragma once

#include "core/src/char/mod.hpp"
#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::str::iter {

// The characters of a string, from either end.
class Chars {
public:
    constexpr explicit Chars(Str s) : s_(s) {}
    Option<char32_t> next() {
        if (s_.is_empty()) return None;
        auto d = validations::decode_code_point(s_.bytes());
        s_ = Str(s_.ptr + d.len, s_.len - d.len);
        return Some(static_cast<char32_t>(d.code));
    }
    Option<char32_t> next_back() {
        if (s_.is_empty()) return None;
        usize i = s_.len - 1;
        while (i > 0 && validations::is_cont_byte(static_cast<u8>(s_.ptr[i]))) --i;
        auto d = validations::decode_code_point(s_.bytes() + i);
        s_.len = i;
        return Some(static_cast<char32_t>(d.code));
    }
    // What is left.
    constexpr Str as_str() const { return s_; }

private:
    Str s_;
};
// "Chars(['a', 'b'])": the remaining characters as a list of character Debug forms.
ZELK_EXPORT fmt::Result fmt_debug(const Chars& c, fmt::Formatter& f);

// The characters of a string, each replaced by one escape. The kind picks
// the character escape: Debug (a leading grapheme extender escaped, later
// ones not), Default or Unicode.
enum class EscapeKind : u8 { Debug, Default, Unicode };
template <EscapeKind K>
class StrEscape {
public:
    constexpr explicit StrEscape(Str s) : chars_(s) {}
    Option<char32_t> next() {
        for (;;) {
            if (front_.is_some()) {
                auto c = front_->next();
                if (c.is_some()) return c;
                front_ = None;
            }
            auto c = chars_.next();
            if (c.is_none()) return None;
            front_ = Some(escape_one(*c));
        }
    }
    // The remaining escaped text, one write per run of unchanged characters.
    friend fmt::Result fmt_display(const StrEscape& e, fmt::Formatter& f) {
        return e.write_rest(f);
    }
    // "EscapeDebug { .. }" and likewise.
    friend fmt::Result fmt_debug(const StrEscape&, fmt::Formatter& f) {
        return escape::fmt_debug_escape(K == EscapeKind::Debug     ? Str("EscapeDebug")
                                        : K == EscapeKind::Default ? Str("EscapeDefault")
                                                                   : Str("EscapeUnicode"),
                                        f);
    }

private:
    // The escape of the next character (the first only for Debug).
    escape::EscapeIterInner escape_one(char32_t c) {
        bool first = first_;
        first_ = false;
        if constexpr (K == EscapeKind::Debug)
            return char_::escape_debug_ext(c, first ? char_::ESCAPE_ALL : char_::QUOTES_ONLY)
                .inner();
        else if constexpr (K == EscapeKind::Default)
            return char_::escape_default(c).inner();
        else
            return escape::escape_unicode(c);
    }
    ZELK_EXPORT fmt::Result write_rest(fmt::Formatter& f) const;

    Chars chars_;
    Option<escape::EscapeIterInner> front_;
    bool first_ = true;
};
using EscapeDebug = StrEscape<EscapeKind::Debug>;
using EscapeDefault = StrEscape<EscapeKind::Default>;
using EscapeUnicode = StrEscape<EscapeKind::Unicode>;

extern template class StrEscape<EscapeKind::Debug>;
extern template class StrEscape<EscapeKind::Default>;
extern template class StrEscape<EscapeKind::Unicode>;

}  // namespace zelk::core::str::iter

namespace zelk::core::str {
using iter::Chars;

inline Chars chars(Str s) { return Chars(s); }
inline iter::EscapeDebug escape_debug(Str s) { return iter::EscapeDebug(s); }
inline iter::EscapeDefault escape_default(Str s) { return iter::EscapeDefault(s); }
inline iter::EscapeUnicode escape_unicode(Str s) { return iter::EscapeUnicode(s); }
}  // namespace zelk::core::str
