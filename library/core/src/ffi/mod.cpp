/*
 * Prints the fixed name `c_void` as Debug output, ignoring the value.
 */
#include "core/src/ffi/mod.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::core::ffi {

fmt::Result fmt_debug(const c_void&, fmt::Formatter& f) { return f.write_str("c_void"); }

}  // namespace zelk::core::ffi
