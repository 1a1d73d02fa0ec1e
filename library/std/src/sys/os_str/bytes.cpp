/*
 * Decides where a byte string may be cut and prints it as text, using UTF-8 validation for both.
 * The inline checks in the header settle the ends and ASCII neighbours first, so the slow test
 * sees only the remaining positions.
 */
#include "std/src/sys/os_str/bytes.hpp"

#include "alloc/src/string.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::std::sys::os_str::bytes {

namespace {
bool valid(const u8* p, usize n) {
    return core::str::validations::run_utf8_validation(p, n).is_ok();
}
}  // namespace

bool is_boundary_slow(Slice<const u8> bytes, usize i) {
    if (i > bytes.len) return false;
    // Four bytes hold the longest character. A nonzero valid_up_to means a whole character starts
    // at i, even if the window cuts the next one.
    usize ahead = bytes.len - i < 4 ? bytes.len - i : 4;
    auto r = core::str::validations::run_utf8_validation(bytes.ptr + i, ahead);
    if (r.is_ok() || r.error().valid_up_to() != 0) return true;
    // Looks back for a character ending at i; length 1 would be ASCII, which is_boundary has
    // already accepted.
    for (usize n = 2; n <= 4 && n <= i; ++n)
        if (valid(bytes.ptr + i - n, n)) return true;
    return false;
}

void boundary_fail(usize i, const core::panic::Location& loc) {
    core::panicking::panic_fmt(core::fmt::format_args<"byte index {} is not an OsStr boundary">(i),
                               loc);
}

core::fmt::Result fmt_display(Slice<const u8> bytes, core::fmt::Formatter& f) {
    if (valid(bytes.ptr, bytes.len)) return f.pad(Str(bytes.ptr, bytes.len));
    if (!f.has_width() && !f.has_precision()) {
        core::fmt::Result r = core::fmt::OK;
        core::str::lossy::for_each_lossy_piece(bytes, [&](Str piece) {
            // The callback cannot stop the iteration, so after a failed write the later pieces are
            // skipped and the first error is kept.
            if (r.is_ok()) r = f.write_str(piece);
        });
        return r;
    }
    // Measured as the text it shows, each replacement one character.
    String text = String::with_capacity(bytes.len + 2);
    core::str::lossy::for_each_lossy_piece(bytes, [&](Str piece) { text.push_str(piece); });
    return f.pad(text.as_str());
}

core::fmt::Result fmt_debug(Slice<const u8> bytes, core::fmt::Formatter& f) {
    return core::str::lossy::fmt_debug(core::str::lossy::Debug{bytes}, f);
}

}  // namespace zelk::std::sys::os_str::bytes
