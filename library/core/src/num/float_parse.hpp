// The error of float parsing and the parsing entry points.
#pragma once

#include "core/src/num/f16.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::num::float_parse {

enum class FloatErrorKind : u8 { Empty = 0, Invalid = 1 };

struct ParseFloatError {
    FloatErrorKind kind;

    static constexpr Str EMPTY_TEXT = "cannot parse float from empty string";
    static constexpr Str INVALID_TEXT = "invalid float literal";

    // The Display text.
    constexpr Str description() const {
        return kind == FloatErrorKind::Empty ? EMPTY_TEXT : INVALID_TEXT;
    }
};

constexpr bool operator==(ParseFloatError a, ParseFloatError b) { return a.kind == b.kind; }

}  // namespace zelk::core::num::float_parse

namespace zelk::core::num {
using float_parse::FloatErrorKind;
using float_parse::ParseFloatError;
}  // namespace zelk::core::num
