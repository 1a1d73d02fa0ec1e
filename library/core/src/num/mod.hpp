// Integer parsing: text in a radix from 2 to 36 to every integer width.
#pragma once

#include "core/src/num/error.hpp"
#include "core/src/num/nonzero.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::num {

// Panics with the bad radix; called before any input is looked at.
[[noreturn]] ZELK_EXPORT ZELK_COLD void from_ascii_radix_panic(
    u32 radix, SourceLocation loc = SourceLocation::current());

// `T` is one of u8 ... u128, i8 ... i128. An optional leading "+" (and "-" for
// signed types), then at least one digit of `radix`; nothing else.
template <class T>
Result<T, ParseIntError> from_ascii_radix(Slice<const u8> src, u32 radix,
                                          SourceLocation loc = SourceLocation::current());

template <class T>
inline Result<T, ParseIntError> from_str_radix(Str src, u32 radix,
                                               SourceLocation loc = SourceLocation::current()) {
    return from_ascii_radix<T>(Slice<const u8>{src.bytes(), src.len}, radix, loc);
}

// `FromStr`: radix 10.
template <class T>
inline Result<T, ParseIntError> int_from_str(Str src) {
    return from_ascii_radix<T>(Slice<const u8>{src.bytes(), src.len}, 10);
}

// `FromStr` of `NonZero<T>`: radix 10, and zero is the error `Zero`.
template <class T>
Result<NonZero<T>, ParseIntError> nonzero_from_str(Str src);

#define ZELK_NUM_INT_TYPES(X) X(u8) X(u16) X(u32) X(u64) X(u128) X(i8) X(i16) X(i32) X(i64) X(i128)

#define ZELK_NUM_DECLARE(T)                                                                        \
    extern template ZELK_EXPORT Result<T, ParseIntError> from_ascii_radix<T>(Slice<const u8>, u32, \
                                                                             SourceLocation);      \
    extern template ZELK_EXPORT Result<NonZero<T>, ParseIntError> nonzero_from_str<T>(Str);
ZELK_NUM_INT_TYPES(ZELK_NUM_DECLARE)
#undef ZELK_NUM_DECLARE

}  // namespace zelk::core::num
