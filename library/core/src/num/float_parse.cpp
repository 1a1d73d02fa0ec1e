/*
 * Formats float parse errors: the Display text goes through `pad`, so width and alignment apply to
 * it, while the Debug name of a kind is written directly with `write_str`.
 */
#include "core/src/num/float_parse.hpp"

namespace zelk::core::num::float_parse {

core::fmt::Result fmt_display(const ParseFloatError& e, core::fmt::Formatter& f) {
    return f.pad(e.description());
}
core::fmt::Result fmt_debug(const FloatErrorKind& k, core::fmt::Formatter& f) {
    return f.write_str(k == FloatErrorKind::Empty ? Str("Empty") : Str("Invalid"));
}
core::fmt::Result fmt_debug(const ParseFloatError& e, core::fmt::Formatter& f) {
    return f.debug_struct_field1_finish("ParseFloatError", "kind", core::fmt::DebugRef::of(e.kind));
}

}  // namespace zelk::core::num::float_parse
