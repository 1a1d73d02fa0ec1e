/*
 * Formats what remains in the string iterators without advancing them: Chars as a list, the
 * escaping iterators as text with unchanged characters gathered into runs.
 */
#include "core/src/str/iter.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::core::str::iter {

fmt::Result fmt_debug(const Chars& c, fmt::Formatter& f) {
    if (f.write_str("Chars(").is_err()) return fmt::ERR;
    auto list = f.debug_list();
    Chars rest = c;
    for (auto ch = rest.next(); ch.is_some(); ch = rest.next()) list.entry(*ch);
    if (list.finish().is_err()) return fmt::ERR;
    return f.write_str(")");
}

template <EscapeKind K>
fmt::Result StrEscape<K>::write_rest(fmt::Formatter& f) const {
    if (front_.is_some() && f.write_str(front_->as_str()).is_err()) return fmt::ERR;
    // escape_one clears first_, so it runs on a copy, which also carries over whether the first
    // character was already taken.
    StrEscape copy = *this;
    Str s = chars_.as_str();
    const u8* b = s.bytes();
    usize run = 0, i = 0;
    while (i < s.len) {
        auto d = validations::decode_code_point(b + i);
        auto e = copy.escape_one(static_cast<char32_t>(d.code));
        // For a, newline, b under Default, the newline flushes "a", writes its own escape and
        // moves run to 2, leaving "b" for the final write.
        if (!e.is_unchanged()) {
            if (i > run && f.write_str(Str(b + run, i - run)).is_err()) return fmt::ERR;
            if (f.write_str(e.as_str()).is_err()) return fmt::ERR;
            run = i + d.len;
        }
        i += d.len;
    }
    if (s.len > run) return f.write_str(Str(b + run, s.len - run));
    return fmt::OK;
}

template class StrEscape<EscapeKind::Debug>;
template class StrEscape<EscapeKind::Default>;
template class StrEscape<EscapeKind::Unicode>;

}  // namespace zelk::core::str::iter
