/*
 * Parses text holding exactly one character and writes the conversion errors as text. Display
 * passes each error's fixed message to the formatter's pad, while Debug builds the tuple or struct
 * form through small local types that supply the inner field.
 */
#include "core/src/char/convert.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::char_::convert {

Result<char32_t, ParseCharError> parse_char(Str s) {
    // Tested first because the decoder below needs at least one byte to read.
    if (s.is_empty()) return Err(ParseCharError{CharErrorKind::EmptyString});
    auto d = str::validations::decode_code_point(s.bytes());
    // Compares byte lengths: "é" decodes with length 2 and matches, while "ab" decodes with length
    // 1 against 2 and is refused.
    if (d.len != s.len) return Err(ParseCharError{CharErrorKind::TooManyChars});
    return Ok(static_cast<char32_t>(d.code));
}

namespace {
// Gives the kind a Debug form that writes the bare variant name.
struct KindDebug {
    CharErrorKind kind;
};
fmt::Result fmt_debug(const KindDebug& k, fmt::Formatter& f) {
    return f.write_str(k.kind == CharErrorKind::EmptyString ? Str("EmptyString")
                                                            : Str("TooManyChars"));
}
// Fills the tuple's only field, so the error shows as CharTryFromError(()).
struct UnitDebug {};
fmt::Result fmt_debug(const UnitDebug&, fmt::Formatter& f) { return f.write_str("()"); }
}  // namespace

fmt::Result fmt_display(const CharTryFromError&, fmt::Formatter& f) {
    return f.pad(CHAR_TRY_FROM_ERROR_TEXT);
}
fmt::Result fmt_debug(const CharTryFromError&, fmt::Formatter& f) {
    UnitDebug unit;
    return f.debug_tuple_field1_finish("CharTryFromError", fmt::DebugRef::of(unit));
}
fmt::Result fmt_display(const TryFromCharError&, fmt::Formatter& f) {
    return f.pad(TRY_FROM_CHAR_ERROR_TEXT);
}
fmt::Result fmt_debug(const TryFromCharError&, fmt::Formatter& f) {
    UnitDebug unit;
    return f.debug_tuple_field1_finish("TryFromCharError", fmt::DebugRef::of(unit));
}
fmt::Result fmt_display(const ParseCharError& e, fmt::Formatter& f) {
    return f.pad(description(e));
}
fmt::Result fmt_debug(const ParseCharError& e, fmt::Formatter& f) {
    KindDebug k{e.kind};
    return f.debug_struct_field1_finish("ParseCharError", "kind", fmt::DebugRef::of(k));
}

}  // namespace zelk::core::char_::convert
