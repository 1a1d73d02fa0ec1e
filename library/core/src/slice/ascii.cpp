/*
 * Prints what is left of an escape iterator without advancing it: the unread part of the escape
 * already begun, then the remaining bytes, stopping at the first failed write.
 */
#include "core/src/slice/ascii.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::core::slice::ascii {

fmt::Result fmt_display(const EscapeAscii& e, fmt::Formatter& f) {
    if (f.write_str(e.front()).is_err()) return fmt::ERR;
    // Runs that escape to themselves go out in one write.
    const u8* p = e.rest().ptr;
    usize run = 0, n = e.rest().len;
    for (usize i = 0; i < n; ++i) {
        u8 t = core::ascii::ESCAPE_TABLE[p[i]];
        if ((t & core::ascii::ESCAPE_MARK) == 0) continue;
        // With only index 2 of 5 marked, bytes 0 and 1 go out here and `run` becomes 3.
        if (i > run && f.write_str(Str(p + run, i - run)).is_err()) return fmt::ERR;
        if (f.write_str(escape::EscapeIterInner::ascii(p[i]).as_str()).is_err()) return fmt::ERR;
        run = i + 1;
    }
    if (n > run) return f.write_str(Str(p + run, n - run));
    return fmt::OK;
}

fmt::Result fmt_debug(const EscapeAscii&, fmt::Formatter& f) {
    return f.debug_struct("EscapeAscii").finish_non_exhaustive();
}

}  // namespace zelk::core::slice::ascii
