/*
 * Writes the fixed texts of the two allocation error types: display forms go through pad, so a
 * requested width applies, while debug forms are written as they stand.
 */
#include "core/src/alloc/layout.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::core::alloc {

namespace layout {
fmt::Result fmt_display(const LayoutError&, fmt::Formatter& f) {
    return f.pad(LayoutError::DISPLAY);
}
fmt::Result fmt_debug(const LayoutError&, fmt::Formatter& f) {
    return f.write_str(LayoutError::DEBUG);
}
}  // namespace layout

fmt::Result fmt_display(const AllocError&, fmt::Formatter& f) { return f.pad(AllocError::DISPLAY); }
fmt::Result fmt_debug(const AllocError&, fmt::Formatter& f) {
    return f.write_str(AllocError::DEBUG);
}

}  // namespace zelk::core::alloc
