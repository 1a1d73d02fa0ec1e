// What compiled programs get from the language's printing, formatting and
// assertion macros, for C++ callers. Every template is checked at compile
// time: `zelk::std::println<"{} = {:#x}">(name, value)`.
//
// The panics and assertions are macros (`ZELK_PANIC`, `ZELK_ASSERT`,
// `ZELK_ASSERT_EQ`, `ZELK_ASSERT_NE`) so that the report names the line that
// wrote them, as it does for compiled code; a function would name its own.
#pragma once

#include "alloc/src/fmt.hpp"
#include "alloc/src/string.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/io/mod.hpp"
#include "std/src/io/stdio.hpp"

namespace zelk::std::macros::detail {

// The template `S` with a newline appended, for the `ln` forms.
template <usize N>
constexpr core::fmt::rt::FixedString<N + 1> with_newline(const core::fmt::rt::FixedString<N>& s) {
    char buf[N + 1] = {};
    for (usize i = 0; i + 1 < N; ++i) buf[i] = s.data[i];
    buf[N - 1] = '\n';
    buf[N] = '\0';
    return core::fmt::rt::FixedString<N + 1>(buf);
}

template <class T, class U>
[[noreturn]] void assert_failed_with(core::panicking::AssertKind kind, const T& left,
                                     const U& right, core::fmt::Arguments message,
                                     const core::panic::Location& loc = SourceLocation::current()) {
    core::panicking::assert_failed(kind, left, right, &message, loc);
}

}  // namespace zelk::std::macros::detail

namespace zelk::std {

// Formats to standard output, through its line buffer. A failed write
// panics with "failed printing to stdout: {}".
template <core::fmt::rt::FixedString S, class... A>
void print(const A&... args) {
    io::_print(core::fmt::format_args<S>(args...));
}
// As `print`, with a newline after the text.
template <core::fmt::rt::FixedString S = "", class... A>
void println(const A&... args) {
    io::_print(core::fmt::format_args<macros::detail::with_newline(S)>(args...));
}
// Formats to standard error, which is unbuffered. A failed write panics
// with "failed printing to stderr: {}".
template <core::fmt::rt::FixedString S, class... A>
void eprint(const A&... args) {
    io::_eprint(core::fmt::format_args<S>(args...));
}
// As `eprint`, with a newline after the text.
template <core::fmt::rt::FixedString S = "", class... A>
void eprintln(const A&... args) {
    io::_eprint(core::fmt::format_args<macros::detail::with_newline(S)>(args...));
}

// A new string holding the formatted text.
template <core::fmt::rt::FixedString S, class... A>
[[nodiscard]] ::zelk::alloc::string::String format(const A&... args) {
    return ::zelk::alloc::fmt::format_inner(core::fmt::format_args<S>(args...));
}

// Formats into `w`: a text output (`write_str`, the `core::fmt::Writer`
// concept) gives `core::fmt::Result`; a byte writer (`io::Write`) gives
// `io::Result<void>` with the writer's first error.
template <core::fmt::rt::FixedString S, class W, class... A>
auto write(W& w, const A&... args) {
    static_assert(core::fmt::Writer<W> || io::Write<W>,
                  "write<...>(w, ...) needs a text output (write_str) or an io::Write writer");
    if constexpr (core::fmt::Writer<W>) {
        return core::fmt::write(w, core::fmt::format_args<S>(args...));
    } else {
        return io::write_fmt(w, core::fmt::format_args<S>(args...));
    }
}
// As `write`, with a newline after the text.
template <core::fmt::rt::FixedString S = "", class W, class... A>
auto writeln(W& w, const A&... args) {
    return write<macros::detail::with_newline(S)>(w, args...);
}

}  // namespace zelk::std

// Panics with the formatted message: `ZELK_PANIC("bad index {}", i)`. The
// report names this line.
#define ZELK_PANIC(...) ::zelk::core::panicking::panic_fmt(ZELK_MACROS_FMT_(__VA_ARGS__))

// Panics with "assertion failed: <condition>" when the condition is false, or
// with the formatted message when one is given:
// `ZELK_ASSERT(n > 0)`, `ZELK_ASSERT(n > 0, "n was {}", n)`.
#define ZELK_ASSERT(cond, ...)                                          \
    do {                                                                \
        if (!(cond)) [[unlikely]] {                                     \
            ZELK_MACROS_SECOND_(__VA_OPT__(, ) ZELK_MACROS_ASSERT_MSG_, \
                                ZELK_MACROS_ASSERT_BARE_, )             \
            ("assertion failed: " #cond __VA_OPT__(, ) __VA_ARGS__);    \
        }                                                               \
    } while (0)

// Panics with "assertion `left == right` failed" and both Debug forms when the
// values differ; a message may follow: `ZELK_ASSERT_EQ(a, b, "at {}", i)`.
#define ZELK_ASSERT_EQ(left, right, ...) \
    ZELK_MACROS_ASSERT_CMP_(==, Eq, left, right __VA_OPT__(, ) __VA_ARGS__)
// As `ZELK_ASSERT_EQ`, for values that must differ ("!=").
#define ZELK_ASSERT_NE(left, right, ...) \
    ZELK_MACROS_ASSERT_CMP_(!=, Ne, left, right __VA_OPT__(, ) __VA_ARGS__)

// ---- What the macros expand to ----
#define ZELK_MACROS_FMT_(template_, ...) ::zelk::core::fmt::format_args<template_>(__VA_ARGS__)
#define ZELK_MACROS_SECOND_(a, b, ...) b
// A failed condition's text has static storage, so it is the payload itself.
#define ZELK_MACROS_ASSERT_BARE_(text) ::zelk::core::panicking::panic(text)
#define ZELK_MACROS_ASSERT_MSG_(text, ...) \
    ::zelk::core::panicking::panic_fmt(ZELK_MACROS_FMT_(__VA_ARGS__))
#define ZELK_MACROS_ASSERT_CMP_(op, kind, left, right, ...)                                   \
    do {                                                                                      \
        const auto& zelk_left_ = (left);                                                      \
        const auto& zelk_right_ = (right);                                                    \
        if (!(zelk_left_ op zelk_right_)) [[unlikely]] {                                      \
            ZELK_MACROS_SECOND_(__VA_OPT__(, ) ZELK_MACROS_CMP_MSG_, ZELK_MACROS_CMP_BARE_, ) \
            (kind, zelk_left_, zelk_right_ __VA_OPT__(, ) __VA_ARGS__);                       \
        }                                                                                     \
    } while (0)
#define ZELK_MACROS_CMP_BARE_(kind, l, r) \
    ::zelk::core::panicking::assert_failed(::zelk::core::panicking::AssertKind::kind, l, r)
// The message is built in the same full expression as the call, so that its
// arguments (temporaries among them) outlive it.
#define ZELK_MACROS_CMP_MSG_(kind, l, r, ...)                                                     \
    ::zelk::std::macros::detail::assert_failed_with(::zelk::core::panicking::AssertKind::kind, l, \
                                                    r, ZELK_MACROS_FMT_(__VA_ARGS__))
