// One ASCII character (0x00-0x7F) as a type of its own.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::ascii::ascii_char {

enum class AsciiChar : u8 {};

constexpr Option<AsciiChar> from_u8(u8 b) {
    if (b >= 0x80) return None;
    return Some(static_cast<AsciiChar>(b));
}
constexpr u8 to_u8(AsciiChar c) { return static_cast<u8>(c); }

// Display pads the character as text; Debug quotes it with single quotes,
// escaping controls as \xNN and the single quote and backslash.
ZELK_EXPORT fmt::Result fmt_display(AsciiChar c, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(AsciiChar c, fmt::Formatter& f);

}  // namespace zelk::core::ascii::ascii_char

namespace zelk::core::ascii {
using ascii_char::AsciiChar;
}  // namespace zelk::core::ascii
