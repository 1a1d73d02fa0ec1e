// The formatting engine: the output interface, `Formatter` with its padding
// rules, `core::fmt::write`, the formatting of text, booleans, characters and
// pointers, and `format_args`, the typed argument builder that pairs a
// compile-time template with each argument's formatting function.
//
// A type becomes formattable by declaring, in its own namespace,
// `Result fmt_display(const T&, Formatter&)` (and `fmt_debug`,
// `fmt_lower_hex`, ... for the other placeholders).
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "core/src/any.hpp"
#include "core/src/dyn.hpp"
#include "core/src/fmt/rt.hpp"
#include "core/src/num/fmt.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::fmt {

// `core::fmt::Write`: the operations after the common header, in slot order.
struct WriteVTable {
    dyn::Header header;
    Result (*write_str)(void*, Str);
    Result (*write_char)(void*, char32_t);
    Result (*write_fmt)(void*, Arguments);
};
using DynWrite = dyn::Ref<WriteVTable>;

ZELK_EXPORT Result write(DynWrite out, Arguments args);

// The UTF-8 form of a scalar value; returns its length (1 to 4).
inline usize encode_utf8(char32_t c, char* buf) {
    u32 v = static_cast<u32>(c);
    if (v < 0x80) {
        buf[0] = static_cast<char>(v);
        return 1;
    }
    if (v < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (v >> 6));
        buf[1] = static_cast<char>(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (v >> 12));
        buf[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (v & 0x3F));
        return 3;
    }
    buf[0] = static_cast<char>(0xF0 | (v >> 18));
    buf[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (v & 0x3F));
    return 4;
}

// A C++ type is an output when it has `write_str(Str)` returning `Result`,
// or returning nothing for an output that never fails; `write_char` is
// optional (the UTF-8 encoding goes through `write_str` otherwise).
template <class W>
concept Writer = requires(W& w, Str s) {
    requires ::std::same_as<decltype(w.write_str(s)), Result> ||
        ::std::same_as<decltype(w.write_str(s)), void>;
};

namespace detail {
template <Writer W>
Result write_str_of(void* p, Str s) {
    if constexpr (::std::same_as<decltype(static_cast<W*>(p)->write_str(s)), void>) {
        static_cast<W*>(p)->write_str(s);
        return OK;
    } else {
        return static_cast<W*>(p)->write_str(s);
    }
}
template <Writer W>
Result write_char_of(void* p, char32_t c) {
    if constexpr (requires(W & w) { w.write_char(c); }) {
        if constexpr (::std::same_as<decltype(static_cast<W*>(p)->write_char(c)), void>) {
            static_cast<W*>(p)->write_char(c);
            return OK;
        } else {
            return static_cast<W*>(p)->write_char(c);
        }
    } else {
        char buf[4];
        return write_str_of<W>(p, Str(buf, encode_utf8(c, buf)));
    }
}
}  // namespace detail

template <Writer W>
struct WriteTable {
    static Result write_fmt(void* p, Arguments a);
    static constexpr WriteVTable VALUE{dyn::header_for<W>(), &detail::write_str_of<W>,
                                       &detail::write_char_of<W>, &WriteTable::write_fmt};
};
template <Writer W>
Result WriteTable<W>::write_fmt(void* p, Arguments a) {
    return write(DynWrite{p, &VALUE}, a);
}

// `&mut dyn Write` for any output.
template <Writer W>
DynWrite dyn_write(W& w) {
    return DynWrite{&w, &WriteTable<W>::VALUE};
}

template <Writer W>
requires(!::std::same_as<W, DynWrite>) Result write(W& w, Arguments args) {
    return write(dyn_write(w), args);
}

// The options word with its width and precision.
struct FormattingOptions {
    u32 flags = rt::DEFAULT_OPTIONS;
    u16 width = 0;
    u16 precision = 0;

    constexpr char32_t get_fill() const { return static_cast<char32_t>(flags & rt::FILL_MASK); }
    constexpr rt::Alignment get_align() const {
        return static_cast<rt::Alignment>((flags >> rt::ALIGN_SHIFT) & 3);
    }
    constexpr bool has_width() const { return (flags & rt::WIDTH_GIVEN) != 0; }
    constexpr bool has_precision() const { return (flags & rt::PRECISION_GIVEN) != 0; }
    constexpr bool get_sign_plus() const { return (flags & rt::SIGN_PLUS) != 0; }
    constexpr bool get_sign_minus() const { return (flags & rt::SIGN_MINUS) != 0; }
    constexpr bool get_alternate() const { return (flags & rt::ALTERNATE) != 0; }
    constexpr bool get_sign_aware_zero_pad() const { return (flags & rt::ZERO_PAD) != 0; }
    constexpr bool get_debug_lower_hex() const { return (flags & rt::DEBUG_LOWER_HEX) != 0; }
    constexpr bool get_debug_upper_hex() const { return (flags & rt::DEBUG_UPPER_HEX) != 0; }
    constexpr bool operator==(const FormattingOptions&) const = default;
};

}  // namespace zelk::core::fmt

namespace zelk::core::fmt {

namespace numfmt = core::num::fmt;

namespace builders {
struct DebugStruct;
struct DebugTuple;
struct DebugList;
struct DebugSet;
struct DebugMap;
}  // namespace builders

struct Formatter {
    DynWrite out;
    FormattingOptions options;

    // A formatter with default options writing to `w`.
    template <Writer W>
    static Formatter new_(W& w) {
        return Formatter{dyn_write(w), FormattingOptions{}};
    }

    // Straight to the output, ignoring all options.
    Result write_str(Str s) { return out.vtable->write_str(out.data, s); }
    Result write_char(char32_t c) { return out.vtable->write_char(out.data, c); }
    // A nested format: fresh options for its placeholders.
    Result write_fmt(Arguments a) { return write(out, a); }

    // Text honouring fill, alignment (default left), width and precision.
    Result pad(Str s) {
        if ((options.flags & (rt::WIDTH_GIVEN | rt::PRECISION_GIVEN)) == 0) return write_str(s);
        return pad_slow(s);
    }
    // A rendered number honouring sign, prefix, zero padding, fill, alignment
    // (default right) and width.
    Result pad_integral(bool is_nonnegative, Str prefix, Str digits) {
        if (options.width == 0 && is_nonnegative &&
            (options.flags & (rt::SIGN_PLUS | rt::ALTERNATE)) == 0)
            return write_str(digits);
        return pad_integral_slow(is_nonnegative, prefix, digits);
    }
    // The full rules, out of line: the inline forms above take the common
    // case without a call into the library.
    ZELK_EXPORT Result pad_slow(Str s);
    ZELK_EXPORT Result pad_integral_slow(bool is_nonnegative, Str prefix, Str digits);
    ZELK_EXPORT Result pad_formatted_parts(const numfmt::Formatted& formatted);
    ZELK_EXPORT Result write_formatted_parts(const numfmt::Formatted& formatted);

    constexpr char32_t fill() const { return options.get_fill(); }
    constexpr rt::Alignment align() const { return options.get_align(); }
    constexpr bool has_width() const { return options.has_width(); }
    constexpr u16 width() const { return options.width; }
    constexpr bool has_precision() const { return options.has_precision(); }
    constexpr u16 precision() const { return options.precision; }
    constexpr bool sign_plus() const { return options.get_sign_plus(); }
    constexpr bool sign_minus() const { return options.get_sign_minus(); }
    constexpr bool alternate() const { return options.get_alternate(); }
    constexpr bool sign_aware_zero_pad() const { return options.get_sign_aware_zero_pad(); }
    constexpr bool debug_lower_hex() const { return options.get_debug_lower_hex(); }
    constexpr bool debug_upper_hex() const { return options.get_debug_upper_hex(); }

    // Structured Debug output (builders.hpp).
    ZELK_EXPORT builders::DebugStruct debug_struct(Str name);
    ZELK_EXPORT builders::DebugTuple debug_tuple(Str name);
    ZELK_EXPORT builders::DebugList debug_list();
    ZELK_EXPORT builders::DebugSet debug_set();
    ZELK_EXPORT builders::DebugMap debug_map();
    ZELK_EXPORT Result debug_struct_field1_finish(Str name, Str n1, DebugRef v1);
    ZELK_EXPORT Result debug_struct_field2_finish(Str name, Str n1, DebugRef v1, Str n2,
                                                  DebugRef v2);
    ZELK_EXPORT Result debug_struct_field3_finish(Str name, Str n1, DebugRef v1, Str n2,
                                                  DebugRef v2, Str n3, DebugRef v3);
    ZELK_EXPORT Result debug_struct_field4_finish(Str name, Str n1, DebugRef v1, Str n2,
                                                  DebugRef v2, Str n3, DebugRef v3, Str n4,
                                                  DebugRef v4);
    ZELK_EXPORT Result debug_struct_field5_finish(Str name, Str n1, DebugRef v1, Str n2,
                                                  DebugRef v2, Str n3, DebugRef v3, Str n4,
                                                  DebugRef v4, Str n5, DebugRef v5);
    ZELK_EXPORT Result debug_struct_fields_finish(Str name, Slice<const Str> names,
                                                  Slice<const DebugRef> values);
    ZELK_EXPORT Result debug_tuple_field1_finish(Str name, DebugRef v1);
    ZELK_EXPORT Result debug_tuple_field2_finish(Str name, DebugRef v1, DebugRef v2);
    ZELK_EXPORT Result debug_tuple_field3_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3);
    ZELK_EXPORT Result debug_tuple_field4_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                                 DebugRef v4);
    ZELK_EXPORT Result debug_tuple_field5_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3,
                                                 DebugRef v4, DebugRef v5);
    ZELK_EXPORT Result debug_tuple_fields_finish(Str name, Slice<const DebugRef> values);
};

// `Formatter::pad_integral::write_prefix`: the sign (0 for none), then the prefix.
ZELK_EXPORT Result write_prefix(Formatter& f, char32_t sign, Str prefix);

// The pointer placeholder and Debug of raw pointers.
ZELK_EXPORT Result pointer_fmt_inner(uintptr_t addr, Formatter& f);

// Text, booleans, characters, the error value and nested messages.
ZELK_EXPORT Result fmt_display(Str s, Formatter& f);
namespace rt {
// Display of text as an entry function, stored without a thunk.
ZELK_EXPORT Result str_display(const void* v, Formatter& f);
template <>
struct Direct<Trait::Display, Str> {
    static constexpr bool has = true;
    static constexpr FmtFn fn = &str_display;
};
ZELK_EXPORT Result str_debug(const void* v, Formatter& f);
template <>
struct Direct<Trait::Debug, Str> {
    static constexpr bool has = true;
    static constexpr FmtFn fn = &str_debug;
};
}  // namespace rt
// A character array is text up to its first NUL (a literal's is its end).
template <usize N>
Result fmt_display(const char (&s)[N], Formatter& f) {
    usize n = 0;
    while (n < N && s[n] != 0) ++n;
    return f.pad(Str(s, n));
}
ZELK_EXPORT Result fmt_display(bool b, Formatter& f);
ZELK_EXPORT Result fmt_debug(bool b, Formatter& f);
ZELK_EXPORT Result fmt_display(char32_t c, Formatter& f);
// Debug of text: double quotes around the escaped text, written one run of
// unescaped characters at a time; width and precision do not apply.
ZELK_EXPORT Result fmt_debug(Str s, Formatter& f);
// The same escaping without the quotes, for the other string Debug forms.
ZELK_EXPORT Result write_str_debug_escaped(Formatter& f, Str s);
// Debug of a character: single quotes around its escape; no padding.
ZELK_EXPORT Result fmt_debug(char32_t c, Formatter& f);
ZELK_EXPORT Result fmt_display(const Error& e, Formatter& f);
ZELK_EXPORT Result fmt_debug(const Error& e, Formatter& f);
ZELK_EXPORT Result fmt_display(const Arguments& a, Formatter& f);
ZELK_EXPORT Result fmt_debug(const Arguments& a, Formatter& f);
// "TypeId(0x...)" with all 32 digits; a `dyn Any` shows only "Any { .. }".
ZELK_EXPORT Result fmt_debug(const any::TypeId& id, Formatter& f);
ZELK_EXPORT Result fmt_debug(const any::AnyRef& a, Formatter& f);
// A Debug-formattable reference forwards to its value.
inline Result fmt_debug(const DebugRef& r, Formatter& f) { return r.fmt(r.value, f); }

template <class T>
Result fmt_pointer(T* const& p, Formatter& f) {
    return pointer_fmt_inner(reinterpret_cast<uintptr_t>(p), f);
}
// Not for C text, which is shown as text through `Str`.
template <class T>
requires(!rt::IS_C_TEXT<T*>) Result fmt_debug(T* const& p, Formatter& f) {
    return pointer_fmt_inner(reinterpret_cast<uintptr_t>(p), f);
}
// Debug of a character array is Debug of its text, up to the first NUL.
template <usize N>
Result fmt_debug(const char (&s)[N], Formatter& f) {
    usize n = 0;
    while (n < N && s[n] != 0) ++n;
    return fmt_debug(Str(s, n), f);
}

// What would format silently wrong through a conversion (a pointer or a
// class as `bool`, a C++ `char` or an unscoped enum as a number) has no
// formatting function: these overloads win over the conversions and are
// deleted, so that the argument builder refuses the type with a message.
#define ZELK_FMT_REFUSED(name)                                                 \
    template <class T>                                                         \
    requires rt::FormatsThroughConversion<T> Result name(const T&, Formatter&) \
    = delete;
ZELK_FMT_REFUSED(fmt_display)
ZELK_FMT_REFUSED(fmt_debug)
ZELK_FMT_REFUSED(fmt_lower_hex)
ZELK_FMT_REFUSED(fmt_upper_hex)
ZELK_FMT_REFUSED(fmt_octal)
ZELK_FMT_REFUSED(fmt_binary)
ZELK_FMT_REFUSED(fmt_lower_exp)
ZELK_FMT_REFUSED(fmt_upper_exp)
#undef ZELK_FMT_REFUSED
// A pointer is shown only as an address, through {:p} or {:?}.
template <class T>
Result fmt_display(T* const&, Formatter&) = delete;

// The arguments of one compiled template, bound to their values. Lives until
// the end of the full expression that created it, like the values it points
// to: pass it straight to the function that formats it.
template <usize N>
struct BoundArguments {
    const u8* tmpl;
    rt::Argument entries[N];

    operator Arguments() const { return Arguments::from_template(tmpl, entries); }
};

namespace detail {
template <usize K, class First, class... Rest>
constexpr const auto& nth(const First& first, const Rest&... rest) {
    if constexpr (K == 0) {
        return first;
    } else {
        return nth<K - 1>(rest...);
    }
}

template <class T>
rt::Argument count_entry(const T& v) {
    static_assert(::std::is_integral_v<T> || ::std::is_same_v<T, u128> || ::std::is_same_v<T, i128>,
                  "a width or precision argument must be an integer");
    if constexpr (::std::is_signed_v<T> || ::std::is_same_v<T, i128>) {
        if (v < 0) rt::count_out_of_range();
    }
    if (v > static_cast<T>(0xFFFF) && sizeof(T) > 2) rt::count_out_of_range();
    return rt::Argument{nullptr, static_cast<uintptr_t>(v)};
}

template <class C, usize I, class... A>
rt::Argument make_entry(const A&... args) {
    constexpr rt::EntryDesc d = C::entries.data[I];
    const auto& v = nth<d.arg>(args...);
    using T = ::std::remove_cvref_t<decltype(v)>;
    if constexpr (d.is_count) {
        return count_entry(v);
    } else {
        return rt::Argument::from_value(static_cast<const void*>(&v), rt::fn_for<d.trait, T>());
    }
}

template <class C, class... A, usize... I>
BoundArguments<sizeof...(I)> bind(::std::index_sequence<I...>, const A&... args) {
    return BoundArguments<sizeof...(I)>{C::bytes.data, {make_entry<C, I>(args...)...}};
}

template <class C>
constexpr bool all_arguments_used(usize n) {
    for (usize a = 0; a < n; ++a) {
        bool used = false;
        for (usize k = 0; k < C::n_entries; ++k)
            if (C::entries.data[k].arg == a) used = true;
        if (!used) return false;
    }
    return true;
}
}  // namespace detail

// `format_args<"x = {:>8}">(x)`: the template is encoded at compile time and
// each argument's formatting function is chosen by its placeholder. A
// malformed string, a missing argument or an unused one does not compile.
template <rt::FixedString S, class... A>
[[nodiscard]] auto format_args(const A&... args) {
    using C = rt::Compiled<S>;
    static_assert(C::shape.error != rt::ParseError::None || C::shape.n_args <= sizeof...(A),
                  "the format string refers to more arguments than were given");
    static_assert(C::shape.error != rt::ParseError::None || C::shape.n_args >= sizeof...(A),
                  "an argument is not used by the format string");
    static_assert(detail::all_arguments_used<C>(sizeof...(A)),
                  "an argument is not used by the format string");
    if constexpr (C::plain) {
        return Arguments::from_str(Str(C::text.data, C::shape.literal_len));
    } else {
        return detail::bind<C>(::std::make_index_sequence<C::n_entries>{}, args...);
    }
}

}  // namespace zelk::core::fmt

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/num.hpp"
