/*
 * Builds the Debug form of BorrowedBuf as a struct of its three byte counts.
 */
#include "core/src/io/borrowed_buf.hpp"

namespace zelk::core::io::borrowed_buf {

fmt::Result fmt_debug(const BorrowedBuf& b, fmt::Formatter& f) {
    // The buf pointer is left out, so neither address nor contents are printed.
    return f.debug_struct_field3_finish("BorrowedBuf", "init", fmt::DebugRef::of(b.init), "filled",
                                        fmt::DebugRef::of(b.filled), "capacity",
                                        fmt::DebugRef::of(b.capacity));
}

}  // namespace zelk::core::io::borrowed_buf
