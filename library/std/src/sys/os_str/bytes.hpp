// OS strings on this platform are bytes without any encoding guarantee. What
// the portable types need of them: where they may be cut, and their text forms.
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::sys::os_str::bytes {

// The rule away from ASCII: a valid character starts at `i` or ends there.
ZELK_EXPORT bool is_boundary_slow(Slice<const u8> bytes, usize i);

// Whether `i` may split `bytes`: at either end, next to an ASCII byte, or
// where a valid character starts or ends.
inline bool is_boundary(Slice<const u8> bytes, usize i) {
    if (i == 0 || i == bytes.len) return true;
    if (i < bytes.len && (bytes.ptr[i - 1] < 0x80 || bytes.ptr[i] < 0x80)) return true;
    return is_boundary_slow(bytes, i);
}

// "byte index {} is not an OsStr boundary" unless `i` is a boundary.
[[noreturn]] ZELK_EXPORT ZELK_COLD void boundary_fail(usize i, const core::panic::Location& loc);
inline void check_public_boundary(Slice<const u8> bytes, usize i,
                                  const core::panic::Location& loc) {
    if (!is_boundary(bytes, i)) [[unlikely]]
        boundary_fail(i, loc);
}

// Lossy text: valid runs as they are, each invalid sequence as U+FFFD; with a
// width or precision, measured and padded like text.
ZELK_EXPORT core::fmt::Result fmt_display(Slice<const u8> bytes, core::fmt::Formatter& f);
// A string literal: valid text escaped as in string Debug, each invalid byte
// as \x with two uppercase digits.
ZELK_EXPORT core::fmt::Result fmt_debug(Slice<const u8> bytes, core::fmt::Formatter& f);

}  // namespace zelk::std::sys::os_str::bytes
