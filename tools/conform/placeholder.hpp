// A placeholder argument of the formatting operations, encoded at run time
// with the same encoder that builds compile-time templates, and the answer
// it gives for one value.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "driver.hpp"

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

namespace placeholder_detail {
template <core::fmt::rt::Trait K, class T>
core::fmt::FmtFn fn_if_implemented() {
    if constexpr (core::fmt::rt::Implements<K, T>)
        return core::fmt::rt::fn_for<K, T>();
    else
        return nullptr;
}
}  // namespace placeholder_detail

// The formatting function `t` selects for a T, or null when T has none.
template <class T>
core::fmt::FmtFn fn_for_trait(core::fmt::rt::Trait t) {
    using core::fmt::rt::Trait;
    using placeholder_detail::fn_if_implemented;
    switch (t) {
        case Trait::Display:
            return fn_if_implemented<Trait::Display, T>();
        case Trait::Debug:
            return fn_if_implemented<Trait::Debug, T>();
        case Trait::LowerHex:
            return fn_if_implemented<Trait::LowerHex, T>();
        case Trait::UpperHex:
            return fn_if_implemented<Trait::UpperHex, T>();
        case Trait::Octal:
            return fn_if_implemented<Trait::Octal, T>();
        case Trait::Binary:
            return fn_if_implemented<Trait::Binary, T>();
        case Trait::LowerExp:
            return fn_if_implemented<Trait::LowerExp, T>();
        case Trait::UpperExp:
            return fn_if_implemented<Trait::UpperExp, T>();
        case Trait::Pointer:
            return fn_if_implemented<Trait::Pointer, T>();
    }
    return nullptr;
}

// Formats `value` with `fn` through the placeholder's template: `ok` and the
// bytes, or `err` when a formatting function failed.
void respond_formatted(const Placeholder& p, const void* value, core::fmt::FmtFn fn, Response& out);

}  // namespace zelk::conform
