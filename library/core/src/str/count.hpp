// Counting the characters of a string slice (`Chars::count`).
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::str::count {

// Number of characters in valid UTF-8: the bytes that are not continuation
// bytes. Word-wise for long inputs; `Formatter::pad` calls it for long texts.
ZELK_EXPORT usize count_chars(Str s);

}  // namespace zelk::core::str::count

namespace zelk::core::str {
using count::count_chars;
}
