// Errors of the number parsers. Their texts are fixed; the formatting engine
// writes them through `Formatter::pad`.
#pragma once

#include "core/src/fmt/mod.hpp"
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

// Display writes the fixed text through `Formatter::pad`; Debug prints the
// structure with its kind.
ZELK_EXPORT core::fmt::Result fmt_display(const ParseIntError& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const ParseIntError& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const IntErrorKind& k, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_display(const TryFromIntError& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const TryFromIntError& e, core::fmt::Formatter& f);

}  // namespace zelk::core::num::error

namespace zelk::core::num {
using error::IntErrorKind;
using error::ParseIntError;
using error::TryFromIntError;
}  // namespace zelk::core::num
