// Integer formatting: decimal, Debug, binary, octal, both hexadecimals and
// both exponent forms for every width from 8 to 128 bits, and `format_into`.
#pragma once

#include <type_traits>

#include "core/src/fmt/mod.hpp"

namespace zelk::core::fmt {

// One set of formatting functions per integer representation; `long long`
// and the other aliases of these widths forward to them.
#define ZELK_FMT_INT_DECLS(T)                            \
    ZELK_EXPORT Result fmt_display(T v, Formatter& f);   \
    ZELK_EXPORT Result fmt_debug(T v, Formatter& f);     \
    ZELK_EXPORT Result fmt_lower_hex(T v, Formatter& f); \
    ZELK_EXPORT Result fmt_upper_hex(T v, Formatter& f); \
    ZELK_EXPORT Result fmt_octal(T v, Formatter& f);     \
    ZELK_EXPORT Result fmt_binary(T v, Formatter& f);    \
    ZELK_EXPORT Result fmt_lower_exp(T v, Formatter& f); \
    ZELK_EXPORT Result fmt_upper_exp(T v, Formatter& f);
ZELK_FMT_INT_DECLS(u8)
ZELK_FMT_INT_DECLS(u16)
ZELK_FMT_INT_DECLS(u32)
ZELK_FMT_INT_DECLS(u64)
ZELK_FMT_INT_DECLS(u128)
ZELK_FMT_INT_DECLS(i8)
ZELK_FMT_INT_DECLS(i16)
ZELK_FMT_INT_DECLS(i32)
ZELK_FMT_INT_DECLS(i64)
ZELK_FMT_INT_DECLS(i128)
#undef ZELK_FMT_INT_DECLS

namespace num {

template <class T>
inline constexpr bool is_int_v = (::std::is_integral_v<T> && !::std::is_same_v<T, bool> &&
                                  !::std::is_same_v<T, char> && !::std::is_same_v<T, wchar_t> &&
                                  !::std::is_same_v<T, char8_t> && !::std::is_same_v<T, char16_t> &&
                                  !::std::is_same_v<T, char32_t>) ||
                                 ::std::is_same_v<T, u128> || ::std::is_same_v<T, i128>;

template <class T>
using Canonical = ::std::conditional_t<
    ::std::is_same_v<T, u128> || ::std::is_same_v<T, i128>, T,
    ::std::conditional_t<
        ::std::is_signed_v<T>,
        ::std::conditional_t<sizeof(T) == 1, i8,
                             ::std::conditional_t<sizeof(T) == 2, i16,
                                                  ::std::conditional_t<sizeof(T) == 4, i32, i64>>>,
        ::std::conditional_t<
            sizeof(T) == 1, u8,
            ::std::conditional_t<sizeof(T) == 2, u16,
                                 ::std::conditional_t<sizeof(T) == 4, u32, u64>>>>>;

template <class T>
concept AliasInt = is_int_v<T> && !::std::is_same_v<T, Canonical<T>>;

// The shared decimal writers: fill `buf` backwards from `end`; the result is
// the written text. `buf` needs no initialisation.
ZELK_EXPORT Str fmt_u8(u8 n, u8* buf, usize end);
ZELK_EXPORT Str fmt_u16(u16 n, u8* buf, usize end);
ZELK_EXPORT Str fmt_u32(u32 n, u8* buf, usize end);
ZELK_EXPORT Str fmt_u64(u64 n, u8* buf, usize end);
ZELK_EXPORT Str fmt_u128(u128 n, u8* buf, usize end);

// Decimal text right-aligned in a 40-byte buffer, '-' first when negative.
inline constexpr usize FORMAT_BUF = 40;
ZELK_EXPORT Str format_into(u64 v, u8 (&buf)[FORMAT_BUF]);
ZELK_EXPORT Str format_into(i64 v, u8 (&buf)[FORMAT_BUF]);
ZELK_EXPORT Str format_into(u128 v, u8 (&buf)[FORMAT_BUF]);
ZELK_EXPORT Str format_into(i128 v, u8 (&buf)[FORMAT_BUF]);
template <class T>
requires is_int_v<T> Str format_into(T v, u8 (&buf)[FORMAT_BUF]) {
    if constexpr (sizeof(T) == 16) {
        return format_into(static_cast<::std::conditional_t<::std::is_signed_v<T>, i128, u128>>(v),
                           buf);
    } else if constexpr (::std::is_signed_v<T>) {
        return format_into(static_cast<i64>(v), buf);
    } else {
        return format_into(static_cast<u64>(v), buf);
    }
}

// The formatting function of trait K for T, for argument entries: compiled
// code and `format_args` store it directly, without a thunk.
template <class T, rt::Trait K>
ZELK_EXPORT Result entry(const void* v, Formatter& f);

// Scientific notation of a magnitude (`exp_u64`, `exp_u128`); `upper` picks 'E'.
ZELK_EXPORT Result exp_u64(u64 n, bool is_nonnegative, bool upper, Formatter& f);
ZELK_EXPORT Result exp_u128(u128 n, bool is_nonnegative, bool upper, Formatter& f);

}  // namespace num

namespace rt {
#define ZELK_FMT_DIRECT(T)                               \
    template <Trait K>                                   \
    struct Direct<K, T> {                                \
        static constexpr bool has = K != Trait::Pointer; \
        static constexpr FmtFn fn = &num::entry<T, K>;   \
    };
ZELK_FMT_DIRECT(u8)
ZELK_FMT_DIRECT(u16)
ZELK_FMT_DIRECT(u32)
ZELK_FMT_DIRECT(u64)
ZELK_FMT_DIRECT(u128)
ZELK_FMT_DIRECT(i8)
ZELK_FMT_DIRECT(i16)
ZELK_FMT_DIRECT(i32)
ZELK_FMT_DIRECT(i64)
ZELK_FMT_DIRECT(i128)
#undef ZELK_FMT_DIRECT
}  // namespace rt

template <num::AliasInt T>
Result fmt_display(T v, Formatter& f) {
    return fmt_display(static_cast<num::Canonical<T>>(v), f);
}
template <num::AliasInt T>
Result fmt_debug(T v, Formatter& f) {
    return fmt_debug(static_cast<num::Canonical<T>>(v), f);
}
template <num::AliasInt T>
Result fmt_lower_hex(T v, Formatter& f) {
    return fmt_lower_hex(static_cast<num::Canonical<T>>(v), f);
}
template <num::AliasInt T>
Result fmt_upper_hex(T v, Formatter& f) {
    return fmt_upper_hex(static_cast<num::Canonical<T>>(v), f);
}
template <num::AliasInt T>
Result fmt_octal(T v, Formatter& f) {
    return fmt_octal(static_cast<num::Canonical<T>>(v), f);
}
template <num::AliasInt T>
Result fmt_binary(T v, Formatter& f) {
    return fmt_binary(static_cast<num::Canonical<T>>(v), f);
}
template <num::AliasInt T>
Result fmt_lower_exp(T v, Formatter& f) {
    return fmt_lower_exp(static_cast<num::Canonical<T>>(v), f);
}
template <num::AliasInt T>
Result fmt_upper_exp(T v, Formatter& f) {
    return fmt_upper_exp(static_cast<num::Canonical<T>>(v), f);
}

}  // namespace zelk::core::fmt
