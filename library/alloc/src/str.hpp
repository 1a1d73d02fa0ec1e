// Owned conversions between bytes and text: `String::from_utf8` and its lossy
// forms, and decoding UTF-16 into a `String`. They belong to `String`; they
// live here, as free functions of `alloc::string`, beside the validator's
// borrowed forms.
#pragma once

#include "alloc/src/borrow.hpp"
#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/rt.hpp"
#include "core/src/result.hpp"
#include "core/src/str/error.hpp"

namespace zelk::alloc::string {

using core::str::Utf8Error;

// The rejected bytes, handed back intact, and where validation stopped.
class FromUtf8Error {
public:
    FromUtf8Error(Vec<u8>&& bytes, Utf8Error error) : bytes_(::std::move(bytes)), error_(error) {}

    Slice<const u8> as_bytes() const { return {bytes_.as_ptr(), bytes_.len()}; }
    Vec<u8> into_bytes() && { return ::std::move(bytes_); }
    const Utf8Error& utf8_error() const { return error_; }
    // A new string from the rejected bytes, each invalid sequence one U+FFFD;
    // the old buffer is freed.
    ZELK_EXPORT String into_utf8_lossy() &&;

private:
    Vec<u8> bytes_;
    Utf8Error error_;
};

enum class FromUtf16ErrorKind : u8 { LoneSurrogate = 0, OddBytes = 1 };
struct FromUtf16Error {
    FromUtf16ErrorKind kind;
    friend constexpr bool operator==(FromUtf16Error, FromUtf16Error) = default;
};
inline constexpr Str LONE_SURROGATE_TEXT = "invalid utf-16: lone surrogate found";
inline constexpr Str ODD_BYTES_TEXT = "invalid utf-16: odd number of bytes";

// `String::try_from(Vec<u8>)` / `String::from_utf8`: the vector's buffer as a
// string, or the vector back inside the error.
ZELK_EXPORT Result<String, FromUtf8Error> from_utf8(Vec<u8>&& bytes);
inline Result<String, FromUtf8Error> try_from(Vec<u8>&& bytes) {
    return from_utf8(::std::move(bytes));
}
// Borrowed when the input is valid (no allocation), otherwise a new string.
ZELK_EXPORT borrow::Cow<Str> from_utf8_lossy(Slice<const u8> bytes);
// The vector itself when valid, otherwise a new string (the vector is freed).
ZELK_EXPORT String from_utf8_lossy_owned(Vec<u8>&& bytes);

ZELK_EXPORT Result<String, FromUtf16Error> from_utf16(Slice<const u16> units);
ZELK_EXPORT Result<String, FromUtf16Error> from_utf16le(Slice<const u8> bytes);
ZELK_EXPORT Result<String, FromUtf16Error> from_utf16be(Slice<const u8> bytes);
// Each unpaired surrogate, and an odd trailing byte, becomes one U+FFFD.
ZELK_EXPORT String from_utf16_lossy(Slice<const u16> units);
ZELK_EXPORT String from_utf16le_lossy(Slice<const u8> bytes);
ZELK_EXPORT String from_utf16be_lossy(Slice<const u8> bytes);

// Display delegates to the `Utf8Error`.
ZELK_EXPORT core::fmt::Result fmt_display(const FromUtf8Error& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const FromUtf8Error& e, core::fmt::Formatter& f);
// The texts above through `Formatter::pad`.
ZELK_EXPORT core::fmt::Result fmt_display(const FromUtf16Error& e, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const FromUtf16Error& e, core::fmt::Formatter& f);

}  // namespace zelk::alloc::string

namespace zelk::alloc::str {

// The text with every character lowercased (a capital sigma by the
// final-sigma rule); ASCII 16 bytes at a time. Allocates the input's length
// up front and grows only when mappings lengthen the text.
ZELK_EXPORT string::String to_lowercase(Str s);
// The text with every character uppercased.
ZELK_EXPORT string::String to_uppercase(Str s);
// Characters before the first cased one unchanged, that one titlecased, the
// rest lowercased (with the final-sigma rule).
ZELK_EXPORT string::String word_to_titlecase(Str s);
// The lowercase of the capital sigma at byte `i` of `s`: final (U+03C2) when
// a cased character precedes it and none follows, skipping case-ignorable
// ones on both sides; U+03C3 otherwise.
ZELK_EXPORT char32_t map_uppercase_sigma(Str s, usize i);

}  // namespace zelk::alloc::str
