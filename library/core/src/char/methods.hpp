// Character classification and case conversion, with the iterators over a
// character's case mapping.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"
#include "core/src/unicode/unicode_data.hpp"

namespace zelk::core::char_ {

inline bool is_alphabetic(char32_t c) { return unicode::is_alphabetic(c); }
inline bool is_lowercase(char32_t c) { return unicode::is_lowercase(c); }
inline bool is_uppercase(char32_t c) { return unicode::is_uppercase(c); }
inline bool is_whitespace(char32_t c) { return unicode::is_white_space(c); }
inline bool is_numeric(char32_t c) { return unicode::is_numeric(c); }
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
inline bool is_control(char32_t c) {
    u32 v = static_cast<u32>(c);
    return v < 0x20 || (v >= 0x7F && v < 0xA0);
}

// The one to three characters of a case mapping, taken from either end.
class CaseMappingIter {
public:
    constexpr explicit CaseMappingIter(unicode::conversions::CaseChars m)
        : chars_{m.c[0], m.c[1], m.c[2]},
          end_(m.c[2] != 0   ? 3
               : m.c[1] != 0 ? 2
                             : 1) {}

    Option<char32_t> next() {
        if (start_ == end_) return None;
        return Some(chars_[start_++]);
    }
    Option<char32_t> next_back() {
        if (start_ == end_) return None;
        return Some(chars_[--end_]);
    }
    // Skips up to `n` characters; returns how many of the `n` were missing
    // (0 when all were taken).
    usize advance_by(usize n) {
        usize k = n < len() ? n : len();
        start_ = static_cast<u8>(start_ + k);
        return n - k;
    }
    usize advance_back_by(usize n) {
        usize k = n < len() ? n : len();
        end_ = static_cast<u8>(end_ - k);
        return n - k;
    }
    Option<char32_t> last() && { return next_back(); }
    usize count() && { return len(); }
    // Exact.
    constexpr usize len() const { return static_cast<usize>(end_ - start_); }
    // The characters not yet taken.
    Slice<const char32_t> as_slice() const { return {chars_ + start_, len()}; }

private:
    char32_t chars_[3];
    u8 start_ = 0, end_;
};
// Writes the characters not yet taken.
ZELK_EXPORT fmt::Result fmt_display(const CaseMappingIter& it, fmt::Formatter& f);
// "CaseMappingIter(['S', 'S'])".
ZELK_EXPORT fmt::Result fmt_debug(const CaseMappingIter& it, fmt::Formatter& f);

// `ToLowercase`, `ToUppercase`, `ToTitlecase`: a case mapping's characters;
// Display writes them, Debug shows the iterator inside the type's name.
template <class Tag>
class CaseIter {
public:
    constexpr explicit CaseIter(unicode::conversions::CaseChars m) : it_(m) {}
    Option<char32_t> next() { return it_.next(); }
    Option<char32_t> next_back() { return it_.next_back(); }
    usize advance_by(usize n) { return it_.advance_by(n); }
    usize advance_back_by(usize n) { return it_.advance_back_by(n); }
    Option<char32_t> last() && { return ::std::move(it_).last(); }
    usize count() && { return ::std::move(it_).count(); }
    constexpr usize len() const { return it_.len(); }
    Slice<const char32_t> as_slice() const { return it_.as_slice(); }

    friend fmt::Result fmt_display(const CaseIter& c, fmt::Formatter& f) {
        return fmt_display(c.it_, f);
    }
    friend fmt::Result fmt_debug(const CaseIter& c, fmt::Formatter& f) {
        return debug_case_iter(Tag::NAME, c.it_, f);
    }

private:
    CaseMappingIter it_;
};
ZELK_EXPORT fmt::Result debug_case_iter(Str name, const CaseMappingIter& it, fmt::Formatter& f);

struct LowerTag {
    static constexpr Str NAME = "ToLowercase";
};
struct UpperTag {
    static constexpr Str NAME = "ToUppercase";
};
struct TitleTag {
    static constexpr Str NAME = "ToTitlecase";
};
using ToLowercase = CaseIter<LowerTag>;
using ToUppercase = CaseIter<UpperTag>;
using ToTitlecase = CaseIter<TitleTag>;

inline ToLowercase to_lowercase(char32_t c) {
    return ToLowercase(unicode::conversions::to_lower(c));
}
inline ToUppercase to_uppercase(char32_t c) {
    return ToUppercase(unicode::conversions::to_upper(c));
}
inline ToTitlecase to_titlecase(char32_t c) {
    return ToTitlecase(unicode::conversions::to_title(c));
}

}  // namespace zelk::core::char_
