/*
 * Writes the Debug text of three stream types; Repeat goes through the struct builder, so its byte
 * is left out, and the two fieldless types write a bare name.
 */
#include "core/src/io/util.hpp"

#include "core/src/fmt/builders.hpp"

namespace zelk::core::io::util {

fmt::Result fmt_debug(const Repeat&, fmt::Formatter& f) {
    return f.debug_struct("Repeat").finish_non_exhaustive();
}
fmt::Result fmt_debug(const Empty&, fmt::Formatter& f) { return f.write_str("Empty"); }
fmt::Result fmt_debug(const Sink&, fmt::Formatter& f) { return f.write_str("Sink"); }

}  // namespace zelk::core::io::util
