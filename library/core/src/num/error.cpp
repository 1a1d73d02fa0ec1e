#include "core/src/num/error.hpp"

#include "core/src/result.hpp"

namespace zelk::core::num::error {

namespace {

struct KindTexts {
    Str name;
    Str description;
};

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

core::fmt::Result fmt_display(const ParseIntError& e, core::fmt::Formatter& f) {
    return f.pad(e.description());
}
core::fmt::Result fmt_debug(const IntErrorKind& k, core::fmt::Formatter& f) {
    return f.write_str(int_error_kind_name(k));
}
core::fmt::Result fmt_debug(const ParseIntError& e, core::fmt::Formatter& f) {
    return f.debug_struct_field1_finish("ParseIntError", "kind", core::fmt::DebugRef::of(e.kind));
}
core::fmt::Result fmt_display(const TryFromIntError&, core::fmt::Formatter& f) {
    return f.pad(TryFromIntError::DESCRIPTION);
}
core::fmt::Result fmt_debug(const TryFromIntError&, core::fmt::Formatter& f) {
    static constexpr core::result::Unit UNIT{};
    return f.debug_tuple_field1_finish("TryFromIntError", core::fmt::DebugRef::of(UNIT));
}

}  // namespace zelk::core::num::error
