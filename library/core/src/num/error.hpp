// Errors of the number parsers. Their texts are fixed; the formatting engine
// writes them through `Formatter::pad`.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::num::error {

enum class IntErrorKind : u8 {
    Empty = 0,
    InvalidDigit = 1,
    PosOverflow = 2,
    NegOverflow = 3,
    Zero = 4,
    NotAPowerOfTwo = 5,
};

// The Debug name of a kind ("Empty", "InvalidDigit", ...).
ZELK_EXPORT Str int_error_kind_name(IntErrorKind kind);

struct ParseIntError {
    IntErrorKind kind;

    constexpr IntErrorKind get_kind() const { return kind; }
    // The Display text.
    ZELK_EXPORT Str description() const;
};

constexpr bool operator==(ParseIntError a, ParseIntError b) { return a.kind == b.kind; }

struct TryFromIntError {
    static constexpr Str DESCRIPTION = "out of range integral type conversion attempted";
};

}  // namespace zelk::core::num::error

namespace zelk::core::num {
using error::IntErrorKind;
using error::ParseIntError;
using error::TryFromIntError;
}  // namespace zelk::core::num
