// Whether a character is shown as itself in Debug output, or escaped.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::unicode::printable {

// False for controls, format characters, surrogates, private use, unassigned
// code points and separators other than the space.
ZELK_EXPORT bool is_printable(char32_t c);

}  // namespace zelk::core::unicode::printable

namespace zelk::core::unicode {
using printable::is_printable;
}  // namespace zelk::core::unicode
