#include "core/src/str/lossy.hpp"

#include "core/src/escape.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::str::lossy {

// The chunk rules agree with the validator's error fields: the valid part
// ends where validation stops, and the invalid part is the `error_len` bytes
// there, or all that is left when the input ends inside a sequence. So the
// fast validator finds each chunk.
Option<Utf8Chunk> Utf8Chunks::next() {
    if (source_.is_empty()) return None;
    const u8* v = source_.ptr;
    usize len = source_.len;
    auto r = validations::run_utf8_validation(v, len);
    if (r.is_ok()) {
        source_ = Slice<const u8>{v + len, 0};
        return Some(Utf8Chunk{Str(v, len), Slice<const u8>{v + len, 0}});
    }
    usize valid = r.error().valid_up_to();
    usize bad = r.error().error_len_raw() != 0 ? r.error().error_len_raw() : len - valid;
    source_ = Slice<const u8>{v + valid + bad, len - valid - bad};
    return Some(Utf8Chunk{Str(v, valid), Slice<const u8>{v + valid, bad}});
}

fmt::Result fmt_debug(const Debug& d, fmt::Formatter& f) {
    if (f.write_char(U'"').is_err()) return fmt::ERR;
    Utf8Chunks chunks(d.bytes);
    for (auto c = chunks.next(); c.is_some(); c = chunks.next()) {
        if (fmt::write_str_debug_escaped(f, c->valid).is_err()) return fmt::ERR;
        for (u8 b : c->invalid)
            if (f.write_str(escape::EscapeIterInner::hex(b, true).as_str()).is_err())
                return fmt::ERR;
    }
    return f.write_char(U'"');
}

fmt::Result fmt_debug(const Utf8Chunks& c, fmt::Formatter& f) {
    Debug s{c.source()};
    return f.debug_struct_field1_finish("Utf8Chunks", "source", fmt::DebugRef::of(s));
}

}  // namespace zelk::core::str::lossy
