// Bytes that are usually text, shown as a string literal.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::bstr {

struct ByteStr {
    Slice<const u8> bytes;
};

// A double-quoted literal: valid text escaped (\0, ASCII through the byte
// escape table, other characters as in character Debug with both quotes), and
// every invalid byte as \x with two lowercase digits.
ZELK_EXPORT fmt::Result fmt_debug(const ByteStr& s, fmt::Formatter& f);

}  // namespace zelk::core::bstr
