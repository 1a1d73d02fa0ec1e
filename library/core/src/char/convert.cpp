#include "core/src/char/convert.hpp"

#include "core/src/str/validations.hpp"

namespace zelk::core::char_::convert {

Result<char32_t, ParseCharError> parse_char(Str s) {
    if (s.is_empty()) return Err(ParseCharError{CharErrorKind::EmptyString});
    auto d = str::validations::decode_code_point(s.bytes());
    if (d.len != s.len) return Err(ParseCharError{CharErrorKind::TooManyChars});
    return Ok(static_cast<char32_t>(d.code));
}

}  // namespace zelk::core::char_::convert
