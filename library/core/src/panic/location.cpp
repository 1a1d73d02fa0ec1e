/*
 * Renders a source location as text, in a compact form for messages and a structural form for
 * debugging.
 */
#include "core/src/panic/location.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::core::panic::location {

fmt::Result fmt_display(const Location& loc, fmt::Formatter& f) {
    return f.write_fmt(fmt::format_args<"{}:{}:{}">(loc.file, loc.line, loc.col));
}

fmt::Result fmt_debug(const Location& loc, fmt::Formatter& f) {
    // The member `col` is printed under the name "column".
    return f.debug_struct_field3_finish("Location", "file", fmt::DebugRef::of(loc.file), "line",
                                        fmt::DebugRef::of(loc.line), "column",
                                        fmt::DebugRef::of(loc.col));
}

}  // namespace zelk::core::panic::location
