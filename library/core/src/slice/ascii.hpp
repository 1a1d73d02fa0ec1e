// Escaping a byte slice with the byte escape table.
#pragma once

#include "core/src/ascii/mod.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::slice::ascii {

class EscapeAscii {
public:
    constexpr explicit EscapeAscii(Slice<const u8> bytes) : rest_(bytes) {}
    Option<u8> next() {
        for (;;) {
            auto b = front_.next();
            if (b.is_some()) return b;
            if (rest_.is_empty()) return None;
            front_ = core::ascii::escape_default(*rest_.ptr);
            rest_ = Slice<const u8>{rest_.ptr + 1, rest_.len - 1};
        }
    }
    // The escape begun by `next` and the bytes after it.
    Str front() const { return front_.as_str(); }
    constexpr Slice<const u8> rest() const { return rest_; }

private:
    core::ascii::EscapeDefault front_{escape::EscapeIterInner{}};
    Slice<const u8> rest_;
};

// Display: the whole remaining escaped text; Debug: "EscapeAscii { .. }".
ZELK_EXPORT fmt::Result fmt_display(const EscapeAscii& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const EscapeAscii& e, fmt::Formatter& f);

inline EscapeAscii escape_ascii(Slice<const u8> bytes) { return EscapeAscii(bytes); }

}  // namespace zelk::core::slice::ascii

namespace zelk::core::slice {
using ascii::escape_ascii;
using ascii::EscapeAscii;
}  // namespace zelk::core::slice
