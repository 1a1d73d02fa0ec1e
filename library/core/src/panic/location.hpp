// The source position of a call site. Compiled code passes a pointer to a
// constant `Location`; C++ callers get one built from their own call site
// through the default argument `Location::caller()`.
#pragma once

#include <source_location>

#include "core/src/prelude.hpp"

namespace zelk::core::panic::location {

struct Location {
    Str file;
    u32 line;
    u32 col;

    static consteval Location caller(
        ::std::source_location here = ::std::source_location::current()) {
        return Location{Str::from_cstr(here.file_name()), here.line(), here.column()};
    }

    constexpr Str file_name() const { return file; }
    constexpr u32 line_number() const { return line; }
    constexpr u32 column() const { return col; }
};

// Byte-wise by file (a shorter prefix first), then line, then column.
constexpr int compare(const Location& a, const Location& b) {
    usize n = a.file.len < b.file.len ? a.file.len : b.file.len;
    for (usize i = 0; i < n; ++i) {
        auto x = static_cast<u8>(a.file.ptr[i]);
        auto y = static_cast<u8>(b.file.ptr[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.file.len != b.file.len) return a.file.len < b.file.len ? -1 : 1;
    if (a.line != b.line) return a.line < b.line ? -1 : 1;
    if (a.col != b.col) return a.col < b.col ? -1 : 1;
    return 0;
}

}  // namespace zelk::core::panic::location

namespace zelk::core::panic {
using location::Location;
}
