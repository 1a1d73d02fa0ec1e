// The text pieces of a formatted number: runs of zeros, small numbers and
// copied bytes, which the formatting engine pads and writes as one unit.
#pragma once

#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::num::fmt {

// A piece of a formatted number (floating-point output, exponent forms).
struct Part {
    enum Kind : u8 { Zero, Num, Copy } kind;
    u16 num;                // Num: written in decimal
    usize zeros;            // Zero: how many '0'
    Slice<const u8> bytes;  // Copy: written unchanged

    static constexpr Part zero(usize n) { return Part{Zero, 0, n, {}}; }
    static constexpr Part number(u16 v) { return Part{Num, v, 0, {}}; }
    static Part copy(Str s) { return Part{Copy, 0, 0, {s.bytes(), s.len}}; }
    static constexpr Part copy(Slice<const u8> b) { return Part{Copy, 0, 0, b}; }
    // Its length in bytes.
    constexpr usize len() const {
        switch (kind) {
            case Zero:
                return zeros;
            case Num:
                return num < 10 ? 1 : num < 100 ? 2 : num < 1000 ? 3 : num < 10000 ? 4 : 5;
            case Copy:
                return bytes.len;
        }
        return 0;
    }
    // Writes into `out` and gives the byte count; None (nothing written)
    // when `out` is too short.
    ZELK_EXPORT Option<usize> write(Slice<u8> out) const;
};

// A sign text followed by parts.
struct Formatted {
    Str sign;
    Slice<const Part> parts;

    // The sign's and the parts' lengths, saturating at the largest word.
    ZELK_EXPORT usize len() const;
    ZELK_EXPORT Option<usize> write(Slice<u8> out) const;
};

}  // namespace zelk::core::num::fmt
