// Conversions between characters, integers and text, with their errors.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::char_::convert {

// The integer is not a Unicode scalar value.
struct CharTryFromError {
    friend constexpr bool operator==(CharTryFromError, CharTryFromError) { return true; }
};
// The character does not fit the target integer.
struct TryFromCharError {
    friend constexpr bool operator==(TryFromCharError, TryFromCharError) { return true; }
};
// Parsing a character needs exactly one.
enum class CharErrorKind : u8 { EmptyString = 0, TooManyChars = 1 };
struct ParseCharError {
    CharErrorKind kind;
    friend constexpr bool operator==(ParseCharError, ParseCharError) = default;
};

inline constexpr Str CHAR_TRY_FROM_ERROR_TEXT = "converted integer out of range for `char`";
inline constexpr Str TRY_FROM_CHAR_ERROR_TEXT = "unicode code point out of range";
inline constexpr Str PARSE_CHAR_EMPTY_TEXT = "cannot parse char from empty string";
inline constexpr Str PARSE_CHAR_TOO_MANY_TEXT = "too many characters in string";

constexpr Str description(ParseCharError e) {
    return e.kind == CharErrorKind::EmptyString ? PARSE_CHAR_EMPTY_TEXT : PARSE_CHAR_TOO_MANY_TEXT;
}

constexpr Result<char32_t, CharTryFromError> char_try_from_u32(u32 i) {
    if (i > 0x10FFFF || (i >= 0xD800 && i <= 0xDFFF)) return Err(CharTryFromError{});
    return Ok(static_cast<char32_t>(i));
}

// `u8::try_from(char)` and `u16::try_from(char)`.
constexpr Result<u8, TryFromCharError> u8_try_from_char(char32_t c) {
    if (c > 0xFF) return Err(TryFromCharError{});
    return Ok(static_cast<u8>(c));
}
constexpr Result<u16, TryFromCharError> u16_try_from_char(char32_t c) {
    if (c > 0xFFFF) return Err(TryFromCharError{});
    return Ok(static_cast<u16>(c));
}

// `char::from_str`: exactly one character of valid text.
ZELK_EXPORT Result<char32_t, ParseCharError> parse_char(Str s);

// Display writes the texts above through `Formatter::pad`.
ZELK_EXPORT fmt::Result fmt_display(const CharTryFromError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const CharTryFromError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const TryFromCharError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const TryFromCharError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_display(const ParseCharError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const ParseCharError& e, fmt::Formatter& f);

}  // namespace zelk::core::char_::convert

namespace zelk::core::char_ {
using convert::CharTryFromError;
using convert::ParseCharError;
using convert::TryFromCharError;
}  // namespace zelk::core::char_
