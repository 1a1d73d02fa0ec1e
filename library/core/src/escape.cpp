/*
 * Builds the escape of one character or byte in a small buffer and hands it out from either end.
 * The pending bytes are those from start_ up to end_, and both ends move towards each other until
 * they meet. An escape is ASCII and is taken byte by byte; a character kept as itself is UTF-8,
 * marked by unchanged_, and is taken whole.
 */
#include "core/src/escape.hpp"

#include "core/src/ascii/mod.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::escape {

namespace {
constexpr char HEX_LOWER[] = "0123456789abcdef";
constexpr char HEX_UPPER[] = "0123456789ABCDEF";
}  // namespace

EscapeIterInner EscapeIterInner::printable(char32_t c) {
    EscapeIterInner e;
    e.end_ = static_cast<u8>(str::validations::encode_utf8_raw(static_cast<u32>(c), e.data_));
    e.unchanged_ = true;
    return e;
}

EscapeIterInner EscapeIterInner::unicode(char32_t c) {
    EscapeIterInner e;
    u32 v = static_cast<u32>(c) & 0x1FFFFF;
    // Filled from the back, since the digit count is unknown until the value runs out. For U+00E9
    // the digits land at 8 and 7 and the backslash at 4, so start_ is 4.
    usize i = 10;
    e.data_[--i] = '}';
    // Runs at least once, so zero still gets a digit.
    do {
        e.data_[--i] = static_cast<u8>(HEX_LOWER[v & 15]);
        v >>= 4;
    } while (v != 0);
    e.data_[--i] = '{';
    e.data_[--i] = 'u';
    e.data_[--i] = '\\';
    e.start_ = static_cast<u8>(i);
    e.end_ = 10;
    return e;
}

EscapeIterInner EscapeIterInner::hex(u8 b, bool upper) {
    const char* digits = upper ? HEX_UPPER : HEX_LOWER;
    EscapeIterInner e;
    e.data_[0] = '\\';
    e.data_[1] = 'x';
    e.data_[2] = static_cast<u8>(digits[b >> 4]);
    e.data_[3] = static_cast<u8>(digits[b & 15]);
    e.end_ = 4;
    return e;
}

EscapeIterInner EscapeIterInner::ascii(u8 b) {
    // An entry without the mark is the output byte itself, the mark alone asks for \x and two
    // digits, and the mark with other bits carries the character after the backslash.
    u8 t = ascii::ESCAPE_TABLE[b];
    if ((t & ascii::ESCAPE_MARK) == 0) {
        EscapeIterInner e;
        e.data_[0] = t;
        e.end_ = 1;
        return e;
    }
    if (t == ascii::ESCAPE_MARK) return hex(b, false);
    return backslash(static_cast<char>(t & 0x7F));
}

Option<char32_t> EscapeIterInner::next() {
    if (start_ >= end_) return None;
    // The bytes form one character, so a single call decodes it and empties the range.
    if (unchanged_) {
        auto d = str::validations::decode_code_point(data_ + start_);
        start_ = end_;
        return Some(static_cast<char32_t>(d.code));
    }
    return Some(static_cast<char32_t>(data_[start_++]));
}

Option<char32_t> EscapeIterInner::next_back() {
    if (start_ >= end_) return None;
    // With only one character left, the back is also the front.
    if (unchanged_) return next();
    return Some(static_cast<char32_t>(data_[--end_]));
}

EscapeIterInner escape_unicode(char32_t c) { return EscapeIterInner::unicode(c); }

fmt::Result fmt_display(const EscapeIterInner& e, fmt::Formatter& f) {
    return f.write_str(e.as_str());
}

fmt::Result fmt_debug_escape(Str name, fmt::Formatter& f) {
    return f.debug_struct(name).finish_non_exhaustive();
}

}  // namespace zelk::core::escape
