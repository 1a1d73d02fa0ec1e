// Owned C strings: an exact heap block of bytes with one terminating NUL and
// no other, and the error that gives back bytes holding an interior NUL.
#pragma once

#include <utility>

#include "alloc/src/boxed.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/result.hpp"

namespace zelk::alloc::ffi::c_str {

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

}  // namespace zelk::alloc::ffi::c_str

namespace zelk::alloc::ffi {
using c_str::CString;
using c_str::NulError;
}  // namespace zelk::alloc::ffi
