// The source position of a call site. Compiled code passes a pointer to a
// constant `Location`. C++ callers get theirs from a default argument
// `= SourceLocation::current()`, which names the caller's own site
// (wrapping `current()` in another call would name the wrapper's site instead).
#pragma once

#include <source_location>

#include "core/src/fmt/rt.hpp"
#include "core/src/prelude.hpp"

namespace zelk {
#if defined(__cpp_lib_source_location)
// The caller's site, for the default arguments of hot functions that report
// a failure only rarely: converting to `Location` waits until it is needed.
using SourceLocation = ::std::source_location;
#else
// The C++ library's `source_location` needs a builtin that clang before
// version 15 lacks; this stand-in reads the same builtins one by one.
struct SourceLocation {
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE(),
                                            unsigned column = __builtin_COLUMN()) {
        SourceLocation s;
        s.file_ = file;
        s.line_ = line;
        s.column_ = column;
        return s;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }
    constexpr unsigned column() const { return column_; }

    const char* file_ = "";
    unsigned line_ = 0;
    unsigned column_ = 0;
};
#endif
}  // namespace zelk

namespace zelk::core::panic::location {

struct Location {
    Str file;
    u32 line;
    u32 col;

    constexpr Location(Str f, u32 l, u32 c) : file(f), line(l), col(c) {}
    constexpr Location(const SourceLocation& here)
        : file(Str::from_cstr(here.file_name())), line(here.line()), col(here.column()) {}

    constexpr Str file_name() const { return file; }
    constexpr u32 line_number() const { return line; }
    constexpr u32 column() const { return col; }
};

// "{file}:{line}:{column}".
ZELK_EXPORT fmt::Result fmt_display(const Location& loc, fmt::Formatter& f);
// Location { file: "...", line: 1, column: 2 }.
ZELK_EXPORT fmt::Result fmt_debug(const Location& loc, fmt::Formatter& f);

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
