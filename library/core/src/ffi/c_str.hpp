// Borrowed C strings: bytes ending in their only NUL, and the errors of
// finding that NUL in a byte slice.
#pragma once

#include <compare>

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"
#include "core/src/slice/memchr.hpp"
#include "core/src/str/error.hpp"

namespace zelk::core::ffi::c_str {

// An interior NUL (with its position) or no NUL at all.
class FromBytesWithNulError {
public:
    enum class Kind : u8 { InteriorNul, NotNulTerminated };
    static constexpr FromBytesWithNulError interior_nul(usize position) {
        return FromBytesWithNulError(Kind::InteriorNul, position);
    }
    static constexpr FromBytesWithNulError not_nul_terminated() {
        return FromBytesWithNulError(Kind::NotNulTerminated, 0);
    }
    constexpr Kind kind() const { return kind_; }
    // The interior NUL's position; none when the bytes were not terminated.
    Option<usize> nul_position() const {
        if (kind_ != Kind::InteriorNul) return None;
        return Some(position_);
    }
    friend constexpr bool operator==(const FromBytesWithNulError&,
                                     const FromBytesWithNulError&) = default;

private:
    constexpr FromBytesWithNulError(Kind k, usize p) : kind_(k), position_(p) {}
    Kind kind_;
    usize position_;
};

struct FromBytesUntilNulError {
    friend constexpr bool operator==(FromBytesUntilNulError, FromBytesUntilNulError) {
        return true;
    }
};

// The position of the first NUL in `bytes`.
inline Option<usize> find_nul(Slice<const u8> bytes) { return slice::memchr::memchr(0, bytes); }

class CStr {
public:
    // The one-byte terminator alone.
    constexpr CStr() : inner_{EMPTY, 1} {}
    // Up to the first NUL of a pointer the caller vouches for.
    static CStr from_ptr(const char* p) {
        return CStr(Slice<const u8>{reinterpret_cast<const u8*>(p), __builtin_strlen(p) + 1});
    }
    // A literal the caller vouches has no NUL before its end.
    template <usize N>
    static CStr from_literal(const char (&lit)[N]) {
        return CStr(Slice<const u8>{reinterpret_cast<const u8*>(lit), N});
    }
    // The bytes must end in their only NUL.
    ZELK_EXPORT static Result<CStr, FromBytesWithNulError> from_bytes_with_nul(
        Slice<const u8> bytes);
    // The prefix up to and including the first NUL.
    ZELK_EXPORT static Result<CStr, FromBytesUntilNulError> from_bytes_until_nul(
        Slice<const u8> bytes);
    // The caller vouches that `bytes` ends in its only NUL.
    static constexpr CStr from_bytes_with_nul_unchecked(Slice<const u8> bytes) {
        return CStr(bytes);
    }

    const char* as_ptr() const { return reinterpret_cast<const char*>(inner_.ptr); }
    // Without the terminator.
    constexpr usize count_bytes() const { return inner_.len - 1; }
    constexpr bool is_empty() const { return inner_.len == 1; }
    constexpr Slice<const u8> to_bytes() const { return {inner_.ptr, inner_.len - 1}; }
    constexpr Slice<const u8> to_bytes_with_nul() const { return inner_; }
    // The bytes before the terminator as text, when they are UTF-8.
    ZELK_EXPORT Result<Str, str::error::Utf8Error> to_str() const;

private:
    static constexpr u8 EMPTY[1] = {0};
    constexpr explicit CStr(Slice<const u8> b) : inner_(b) {}
    Slice<const u8> inner_;  // the terminator included
};

// By the bytes before the terminator, as unsigned bytes; a proper prefix
// sorts first.
ZELK_EXPORT bool operator==(const CStr& a, const CStr& b);
ZELK_EXPORT ::std::strong_ordering operator<=>(const CStr& a, const CStr& b);

// The byte-string literal of the bytes before the terminator.
ZELK_EXPORT fmt::Result fmt_debug(const CStr& s, fmt::Formatter& f);
// "data provided contains an interior nul byte at byte position {}" or
// "data provided is not nul terminated".
ZELK_EXPORT fmt::Result fmt_display(const FromBytesWithNulError& e, fmt::Formatter& f);
// InteriorNul { position: N } or NotNulTerminated.
ZELK_EXPORT fmt::Result fmt_debug(const FromBytesWithNulError& e, fmt::Formatter& f);
// "data provided does not contain a nul".
ZELK_EXPORT fmt::Result fmt_display(const FromBytesUntilNulError& e, fmt::Formatter& f);
// FromBytesUntilNulError(()).
ZELK_EXPORT fmt::Result fmt_debug(const FromBytesUntilNulError& e, fmt::Formatter& f);

}  // namespace zelk::core::ffi::c_str

namespace zelk::core::ffi {
using c_str::CStr;
using c_str::FromBytesUntilNulError;
using c_str::FromBytesWithNulError;
}  // namespace zelk::core::ffi
