// The fixed-size result of escaping one character or byte: at most 10 bytes
// of escape text, or the character itself, never allocated.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::escape {

class EscapeIterInner {
public:
    // `\` followed by one ASCII character.
    static constexpr EscapeIterInner backslash(char c) {
        EscapeIterInner e;
        e.data_[0] = '\\';
        e.data_[1] = static_cast<u8>(c);
        e.end_ = 2;
        return e;
    }
    // The character unchanged (its UTF-8 form, with the marker set).
    ZELK_EXPORT static EscapeIterInner printable(char32_t c);
    // \u{...}, built right-aligned in the buffer.
    ZELK_EXPORT static EscapeIterInner unicode(char32_t c);
    // One byte through the ASCII escape table.
    ZELK_EXPORT static EscapeIterInner ascii(u8 b);
    // `\x` and two hexadecimal digits, lowercase or uppercase.
    ZELK_EXPORT static EscapeIterInner hex(u8 b, bool upper);

    // The remaining text.
    Str as_str() const { return Str(reinterpret_cast<const char*>(data_ + start_), end_ - start_); }
    // Whether this is a single character written as itself.
    constexpr bool is_unchanged() const { return unchanged_; }
    // Characters left to yield.
    constexpr usize len() const { return unchanged_ ? (start_ < end_ ? 1 : 0) : end_ - start_; }
    ZELK_EXPORT Option<char32_t> next();
    ZELK_EXPORT Option<char32_t> next_back();

private:
    u8 data_[10] = {};
    u8 start_ = 0, end_ = 0;
    bool unchanged_ = false;
};

// `\u{...}` of `c`: lowercase hexadecimal without leading zeros, 5 to 10 bytes.
ZELK_EXPORT EscapeIterInner escape_unicode(char32_t c);

// Writes the remaining text of `e`.
ZELK_EXPORT fmt::Result fmt_display(const EscapeIterInner& e, fmt::Formatter& f);
// The Debug form of an escape iterator: "<name> { .. }".
ZELK_EXPORT fmt::Result fmt_debug_escape(Str name, fmt::Formatter& f);

}  // namespace zelk::core::escape
