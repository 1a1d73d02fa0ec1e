/*
 * Writes a byte string as a double-quoted literal, keeping readable UTF-8 text and escaping the
 * rest. The input is split into chunks of valid text followed by invalid bytes, which are escaped
 * one by one.
 */
#include "core/src/bstr.hpp"

#include "core/src/char/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/lossy.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::bstr {

fmt::Result fmt_debug(const ByteStr& s, fmt::Formatter& f) {
    if (f.write_char(U'"').is_err()) return fmt::ERR;
    str::Utf8Chunks chunks(s.bytes);
    for (auto c = chunks.next(); c.is_some(); c = chunks.next()) {
        const u8* p = c->valid.bytes();
        // `run` marks the start of text not yet written, so unescaped stretches go out in one
        // call. For ab, newline, c: at i = 2 ab is written, then the escape, and `run` becomes 3;
        // c follows after the loop.
        usize run = 0, i = 0, n = c->valid.len;
        while (i < n) {
            auto d = str::validations::decode_code_point(p + i);
            escape::EscapeIterInner e;
            if (d.code == 0)
                e = escape::EscapeIterInner::backslash('0');
            else if (d.code < 0x80)
                e = escape::EscapeIterInner::ascii(static_cast<u8>(d.code));
            else
                e = char_::escape_debug_ext(static_cast<char32_t>(d.code), char_::ESCAPE_ALL)
                        .inner();
            bool same = e.is_unchanged() || (d.code < 0x80 && e.len() == 1);
            if (!same) {
                if (i > run && f.write_str(Str(p + run, i - run)).is_err()) return fmt::ERR;
                if (f.write_str(e.as_str()).is_err()) return fmt::ERR;
                run = i + d.len;
            }
            i += d.len;
        }
        if (n > run && f.write_str(Str(p + run, n - run)).is_err()) return fmt::ERR;
        for (u8 b : c->invalid)
            if (f.write_str(escape::EscapeIterInner::ascii(b).as_str()).is_err()) return fmt::ERR;
    }
    return f.write_char(U'"');
}

}  // namespace zelk::core::bstr
