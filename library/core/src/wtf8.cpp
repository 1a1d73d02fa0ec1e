/*
 * Scans, slices and formats text that may hold lone surrogates. The surrogate search is the base
 * of both formatters: they cut the text at each one found, so the pieces passed on as `Str` are
 * free of surrogates, and resume 3 bytes later.
 */
#include "core/src/wtf8.hpp"

#include "core/src/escape.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "core/src/str/mod.hpp"

namespace zelk::core::wtf8 {

// `pos` must be a code-point boundary: steps follow lead bytes, so starting inside a character
// would misalign the scan.
Option<SurrogateAt> Wtf8::next_surrogate(usize pos) const {
    const u8* b = bytes_.ptr;
    usize n = bytes_.len;
    // A surrogate is 0xED followed by 0xA0 or more; anything else is skipped
    // by its lead byte's width.
    while (pos < n) {
        u8 x = b[pos];
        if (x < 0x80) {
            ++pos;
        } else if (x < 0xE0) {
            pos += 2;
        } else if (x == 0xED && pos + 2 < n && b[pos + 1] >= 0xA0) {
            // ED A0 80 gives 0xD000 | 0x800 | 0 = 0xD800.
            u16 s = static_cast<u16>(0xD000 | (b[pos + 1] & 0x3F) << 6 | (b[pos + 2] & 0x3F));
            return Some(SurrogateAt{pos, s});
        } else if (x < 0xF0) {
            pos += 3;
        } else {
            pos += 4;
        }
    }
    return None;
}

Wtf8 Wtf8::slice(usize begin, usize end, SourceLocation loc) const {
    // An index past the end is not a boundary either, so range errors take this path too.
    if (begin > end || !is_code_point_boundary(begin) || !is_code_point_boundary(end))
        slice_error_fail(*this, begin, end, panic::Location(loc));
    return Wtf8({bytes_.ptr + begin, end - begin});
}

void slice_error_fail(Wtf8 s, usize begin, usize end, const panic::Location& loc) {
    str::check_byte_range(begin, end, s.len(), loc);
    // When both ends split a character, `begin` is the one reported.
    usize index = s.is_code_point_boundary(begin) ? end : begin;
    panicking::panic_fmt(fmt::format_args<"byte index {} is not a code point boundary">(index),
                         loc);
}

fmt::Result fmt_display(const Wtf8& s, fmt::Formatter& f) {
    auto text = s.as_str();
    if (text.is_some()) return f.pad(*text);
    bool ok = s.for_each_lossy_piece([&](Str piece) { return f.write_str(piece).is_ok(); });
    return ok ? fmt::OK : fmt::ERR;
}

fmt::Result fmt_debug(const Wtf8& s, fmt::Formatter& f) {
    if (f.write_char(U'"').is_err()) return fmt::ERR;
    const u8* b = s.as_bytes().ptr;
    usize pos = 0;
    for (;;) {
        auto sur = s.next_surrogate(pos);
        usize end = sur.is_some() ? sur->pos : s.len();
        // This run is empty when surrogates are adjacent or at either end of the text.
        if (fmt::write_str_debug_escaped(f, Str(b + pos, end - pos)).is_err()) return fmt::ERR;
        if (sur.is_none()) break;
        if (f.write_str(escape::escape_unicode(sur->surrogate).as_str()).is_err()) return fmt::ERR;
        pos = sur->pos + 3;
    }
    return f.write_char(U'"');
}

}  // namespace zelk::core::wtf8
