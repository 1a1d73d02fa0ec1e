// Owned C strings: an exact heap block of bytes with one terminating NUL and
// no other, and the error that gives back bytes holding an interior NUL.
#pragma once

#include <utility>

#include "alloc/src/borrow.hpp"
#include "alloc/src/boxed.hpp"
#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/ffi/c_str.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/result.hpp"

namespace zelk::alloc::ffi::c_str {

using core::ffi::CStr;
using vec::Vec;

// The position of the first NUL and the rejected bytes, given back whole.
class NulError {
public:
    using zelk_trivially_relocatable = NulError;
    NulError(usize pos, Vec<u8> bytes) : pos_(pos), bytes_(::std::move(bytes)) {}

    usize nul_position() const { return pos_; }
    const Vec<u8>& bytes() const { return bytes_; }
    Vec<u8> into_vec() && { return ::std::move(bytes_); }

private:
    usize pos_;
    Vec<u8> bytes_;
};

// "nul byte found in provided data at position: {}".
ZELK_EXPORT core::fmt::Result fmt_display(const NulError& e, core::fmt::Formatter& f);
// NulError(pos, [bytes...]).
ZELK_EXPORT core::fmt::Result fmt_debug(const NulError& e, core::fmt::Formatter& f);

// A vector that was not a C string: an interior NUL (with its position) or
// no NUL at all, and the vector itself, given back whole.
class FromVecWithNulError {
public:
    using zelk_trivially_relocatable = FromVecWithNulError;
    enum class Kind : u8 { InteriorNul, NotNulTerminated };
    FromVecWithNulError(Kind kind, usize pos, Vec<u8> bytes)
        : kind_(kind), pos_(pos), bytes_(::std::move(bytes)) {}

    Kind kind() const { return kind_; }
    // The interior NUL's position; none when the vector was not terminated.
    Option<usize> nul_position() const {
        if (kind_ != Kind::InteriorNul) return None;
        return Some(pos_);
    }
    Slice<const u8> as_bytes() const { return bytes_.as_slice(); }
    Vec<u8> into_bytes() && { return ::std::move(bytes_); }

private:
    Kind kind_;
    usize pos_;
    Vec<u8> bytes_;
};

// "data provided contains an interior nul byte at pos {}" or "data provided
// is not nul terminated".
ZELK_EXPORT core::fmt::Result fmt_display(const FromVecWithNulError& e, core::fmt::Formatter& f);
// FromVecWithNulError { error_kind: InteriorNul(pos) | NotNulTerminated, bytes: [...] }.
ZELK_EXPORT core::fmt::Result fmt_debug(const FromVecWithNulError& e, core::fmt::Formatter& f);

class IntoStringError;

class CString {
public:
    using zelk_trivially_relocatable = CString;

    // The one-byte block holding only the terminator.
    ZELK_EXPORT CString();
    // A copy of `bytes` with a terminator, or the NUL error holding the copy.
    ZELK_EXPORT static Result<CString, NulError> new_(Slice<const u8> bytes);
    static Result<CString, NulError> new_(Str s) { return new_(Slice<const u8>{s.bytes(), s.len}); }
    // The caller vouches that `v` holds no NUL; the terminator is added and
    // the block made exact.
    ZELK_EXPORT static CString _from_vec_unchecked(Vec<u8> v);
    static CString from_vec_unchecked(Vec<u8> v) { return _from_vec_unchecked(::std::move(v)); }
    // A vector that ends in its only NUL, its block made exact; otherwise the
    // error holding the vector.
    ZELK_EXPORT static Result<CString, FromVecWithNulError> from_vec_with_nul(Vec<u8> v);
    // The caller vouches that `v` ends in its only NUL.
    static CString from_vec_with_nul_unchecked(Vec<u8> v) {
        return CString(::std::move(v).into_boxed_slice());
    }
    // Takes back a block given out by `into_raw`; its length is found again
    // from the terminator.
    static CString from_raw(char* p) {
        return CString(
            boxed::Box<u8[]>::from_raw_parts(reinterpret_cast<u8*>(p), __builtin_strlen(p) + 1));
    }
    // A copy of a borrowed C string in an exact block.
    static CString from(CStr s) {
        return CString(Vec<u8>::from_slice(s.to_bytes_with_nul()).into_boxed_slice());
    }

    CString(CString&&) = default;
    CString& operator=(CString&& o) {
        if (this != &o) {
            clear_first();
            inner_ = ::std::move(o.inner_);
        }
        return *this;
    }
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;
    // The first byte becomes 0 first, so a pointer kept by mistake sees an
    // empty string rather than the old text.
    ~CString() { clear_first(); }

    const char* as_ptr() const { return reinterpret_cast<const char*>(inner_.data()); }
    // Without the terminator.
    Slice<const u8> as_bytes() const { return {inner_.data(), inner_.len() - 1}; }
    Slice<const u8> as_bytes_with_nul() const { return {inner_.data(), inner_.len()}; }
    // The block as a vector whose length leaves out the terminator.
    Vec<u8> into_bytes() && {
        Vec<u8> v(::std::move(inner_));
        v.set_len(v.len() - 1);
        return v;
    }
    Vec<u8> into_bytes_with_nul() && { return Vec<u8>(::std::move(inner_)); }
    // The block as a `String` whose length leaves out the terminator, when
    // the bytes are UTF-8; otherwise the error gives this C string back.
    ZELK_EXPORT Result<String, IntoStringError> into_string() &&;
    // Gives the block to the caller, who hands it back to `from_raw`.
    char* into_raw() && { return reinterpret_cast<char*>(::std::move(inner_).into_raw().ptr); }
    CStr as_c_str() const { return CStr::from_bytes_with_nul_unchecked(as_bytes_with_nul()); }
    operator CStr() const { return as_c_str(); }
    // The same block, as a boxed C string.
    boxed::Box<u8[]> into_inner() && { return ::std::move(inner_); }
    CString clone() const { return from(as_c_str()); }

private:
    explicit CString(boxed::Box<u8[]> b) : inner_(::std::move(b)) {}
// GCC's sanitizer build sees the dangling pointer of a moved-from block
// (address 1, length 0) behind the length test and warns of the write.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    void clear_first() {
        if (inner_.len() != 0) inner_[0] = 0;
    }
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    boxed::Box<u8[]> inner_;
};

// The byte-string literal of the bytes before the terminator.
ZELK_EXPORT core::fmt::Result fmt_debug(const CString& s, core::fmt::Formatter& f);
inline bool operator==(const CString& a, const CString& b) { return a.as_c_str() == b.as_c_str(); }
inline auto operator<=>(const CString& a, const CString& b) {
    return a.as_c_str() <=> b.as_c_str();
}

// The C string that was not UTF-8, given back whole, and where its text broke.
class IntoStringError {
public:
    using zelk_trivially_relocatable = IntoStringError;
    IntoStringError(CString inner, core::str::error::Utf8Error error)
        : inner_(::std::move(inner)), error_(error) {}
    CString into_cstring() && { return ::std::move(inner_); }
    const CString& as_cstring() const { return inner_; }
    core::str::error::Utf8Error utf8_error() const { return error_; }

private:
    CString inner_;
    core::str::error::Utf8Error error_;
};

// "C string contained non-utf8 bytes".
ZELK_EXPORT core::fmt::Result fmt_display(const IntoStringError& e, core::fmt::Formatter& f);
// IntoStringError { inner: "...", error: Utf8Error { .. } }.
ZELK_EXPORT core::fmt::Result fmt_debug(const IntoStringError& e, core::fmt::Formatter& f);

// `CStr::to_string_lossy`: the text itself when it is UTF-8, otherwise a copy
// with each invalid sequence as U+FFFD.
ZELK_EXPORT borrow::Cow<Str> to_string_lossy(CStr s);

}  // namespace zelk::alloc::ffi::c_str

namespace zelk::alloc::boxed {

// A boxed C string (`Box<CStr>`): the bytes and terminator in an exact block.
template <>
class Box<core::ffi::CStr> {
public:
    using zelk_trivially_relocatable = Box;
    // The one-byte terminator block.
    Box() : inner_(ffi::c_str::CString().into_inner()) {}
    // A copy in an exact block.
    static Box from(core::ffi::CStr s) { return Box(ffi::c_str::CString::from(s).into_inner()); }
    static Box from(ffi::c_str::CString s) { return Box(::std::move(s).into_inner()); }

    core::ffi::CStr as_c_str() const {
        return core::ffi::CStr::from_bytes_with_nul_unchecked({inner_.data(), inner_.len()});
    }
    // `CStr::into_c_string`: the same block.
    ffi::c_str::CString into_c_string() && {
        return ffi::c_str::CString::from_vec_with_nul_unchecked(Vec<u8>(::std::move(inner_)));
    }

private:
    explicit Box(Box<u8[]> b) : inner_(::std::move(b)) {}
    Box<u8[]> inner_;
};

}  // namespace zelk::alloc::boxed

namespace zelk::alloc::ffi {
using c_str::CString;
using c_str::FromVecWithNulError;
using c_str::IntoStringError;
using c_str::NulError;
}  // namespace zelk::alloc::ffi
