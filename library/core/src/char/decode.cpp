/*
 * Writes the unpaired surrogate error: Display shows the unit in lowercase hexadecimal, so 0xD800
 * ends in "d800", and Debug shows it as a struct field.
 */
#include "core/src/char/decode.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::core::char_::decode {

fmt::Result fmt_display(const DecodeUtf16Error& e, fmt::Formatter& f) {
    return f.write_fmt(fmt::format_args<"unpaired surrogate found: {:x}">(e.unpaired_surrogate()));
}

fmt::Result fmt_debug(const DecodeUtf16Error& e, fmt::Formatter& f) {
    // The getter returns by value, so a named local gives the field reference something to refer
    // to.
    u16 code = e.unpaired_surrogate();
    return f.debug_struct_field1_finish("DecodeUtf16Error", "code", fmt::DebugRef::of(code));
}

}  // namespace zelk::core::char_::decode
