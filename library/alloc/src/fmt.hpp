// Formatting into an owned string: `format_inner`, the `format` shorthand,
// and the formatting of owned and borrowed-or-owned text.
#pragma once

#include "alloc/src/borrow.hpp"
#include "alloc/src/string.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::alloc::fmt {

// The capacity `format_inner` reserves before formatting: the literal text's
// length for a plain message; for a template, twice the literal text, or
// nothing when an argument comes first and the text is under 16 bytes.
ZELK_EXPORT usize estimated_capacity(core::fmt::Arguments args);

// A new string holding the formatted message.
ZELK_EXPORT String format_inner(core::fmt::Arguments args);

// `format<"{} {}">(a, b)`.
template <core::fmt::rt::FixedString S, class... A>
String format(const A&... args) {
    return format_inner(core::fmt::format_args<S>(args...));
}

}  // namespace zelk::alloc::fmt

namespace zelk::alloc::string {
// `Formatter::pad` of the text.
ZELK_EXPORT core::fmt::Result fmt_display(const String& s, core::fmt::Formatter& f);
}  // namespace zelk::alloc::string

namespace zelk::alloc::borrow {
ZELK_EXPORT core::fmt::Result fmt_display(const Cow<Str>& s, core::fmt::Formatter& f);
}  // namespace zelk::alloc::borrow
