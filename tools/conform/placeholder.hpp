// A placeholder argument of the formatting operations, encoded at run time
// with the same encoder that builds compile-time templates.
#pragma once

#include "core/src/fmt/rt.hpp"

namespace zelk::conform {

struct Placeholder {
    u8 bytes[32];
    core::fmt::rt::Trait trait;
};

// Exactly one placeholder of one argument, no text and no count arguments.
inline bool encode_placeholder(Str s, Placeholder& p) {
    namespace rt = core::fmt::rt;
    if (s.len > 64) return false;
    rt::EntryDesc entries[2 * 65];
    rt::Shape sh = rt::encode(s.ptr, s.len, p.bytes, sizeof p.bytes, entries, 2 * 65);
    if (sh.error != rt::ParseError::None || sh.n_placeholders != 1 || sh.literal_len != 0 ||
        sh.n_values != 1 || sh.n_counts != 0 || sh.n_args != 1 || sh.template_len > sizeof p.bytes)
        return false;
    p.trait = entries[0].trait;
    return true;
}

}  // namespace zelk::conform
