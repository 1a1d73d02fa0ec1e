/*
 * Looks up the fixed texts of integer parse errors in one constant table, indexed by the kind's
 * numeric value.
 */
#include "core/src/num/error.hpp"

namespace zelk::core::num::error {

namespace {

struct KindTexts {
    Str name;
    Str description;
};

// Rows must stay in the order of the `IntErrorKind` values, and a new kind needs its row: the
// lookups do not check the index.
constexpr KindTexts KIND_TEXTS[] = {
    {"Empty", "cannot parse integer from empty string"},
    {"InvalidDigit", "invalid digit found in string"},
    {"PosOverflow", "number too large to fit in target type"},
    {"NegOverflow", "number too small to fit in target type"},
    {"Zero", "number would be zero for non-zero type"},
    {"NotAPowerOfTwo", "number is not a power of two"},
};

}  // namespace

Str int_error_kind_name(IntErrorKind kind) { return KIND_TEXTS[static_cast<u8>(kind)].name; }

Str ParseIntError::description() const { return KIND_TEXTS[static_cast<u8>(kind)].description; }

}  // namespace zelk::core::num::error
