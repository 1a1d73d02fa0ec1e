// OS strings: the bytes of file names, arguments and environment values, with
// no encoding guarantee. `OsStr` borrows them, `OsString` owns them.
#pragma once

#include <compare>
#include <utility>

#include "alloc/src/borrow.hpp"
#include "alloc/src/boxed.hpp"
#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/result.hpp"
#include "std/src/sys/os_str/bytes.hpp"

namespace zelk::std::ffi::os_str {

using ::zelk::alloc::borrow::Cow;

class OsString;
class Display;

class OsStr {
public:
    constexpr OsStr() = default;
    constexpr explicit OsStr(Slice<const u8> bytes) : inner_(bytes) {}
    OsStr(Str s) : inner_{s.bytes(), s.len} {}
    template <usize N>
    OsStr(const char (&lit)[N]) : OsStr(Str(lit)) {}
    // Any bytes are an OS string on this platform.
    static constexpr OsStr from_encoded_bytes_unchecked(Slice<const u8> b) { return OsStr(b); }

    constexpr Slice<const u8> as_encoded_bytes() const { return inner_; }
    constexpr Slice<const u8> as_bytes() const { return inner_; }
    constexpr usize len() const { return inner_.len; }
    constexpr bool is_empty() const { return inner_.len == 0; }

    // The bytes as text when they are UTF-8.
    ZELK_EXPORT Option<Str> to_str() const;
    // The text itself when it is UTF-8, else a copy with U+FFFD for each
    // invalid sequence.
    ZELK_EXPORT Cow<Str> to_string_lossy() const;
    OsString to_os_string() const;

    struct Pair;
    // Cut at `mid`, which must be an OS-string boundary (else the boundary
    // panic at the caller's site).
    Pair split_at(usize mid, SourceLocation loc = SourceLocation::current()) const;
    Option<Pair> split_at_checked(usize mid) const;

    bool is_ascii() const {
        for (u8 b : inner_)
            if (b >= 0x80) return false;
        return true;
    }
    ZELK_EXPORT bool eq_ignore_ascii_case(OsStr other) const;
    ZELK_EXPORT OsString to_ascii_lowercase() const;
    ZELK_EXPORT OsString to_ascii_uppercase() const;

    // A view for printing: lossy text.
    Display display() const;

    friend bool operator==(OsStr a, OsStr b) {
        return a.inner_.len == b.inner_.len &&
               (a.inner_.len == 0 ||
                __builtin_memcmp(a.inner_.ptr, b.inner_.ptr, a.inner_.len) == 0);
    }
    friend ::std::strong_ordering operator<=>(OsStr a, OsStr b) {
        usize n = a.inner_.len < b.inner_.len ? a.inner_.len : b.inner_.len;
        int c = n == 0 ? 0 : __builtin_memcmp(a.inner_.ptr, b.inner_.ptr, n);
        if (c != 0) return c < 0 ? ::std::strong_ordering::less : ::std::strong_ordering::greater;
        return a.inner_.len <=> b.inner_.len;
    }

private:
    Slice<const u8> inner_;
};

struct OsStr::Pair {
    OsStr first, second;
};

inline OsStr::Pair OsStr::split_at(usize mid, SourceLocation loc) const {
    sys::os_str::bytes::check_public_boundary(inner_, mid, core::panic::Location(loc));
    return {OsStr(Slice<const u8>{inner_.ptr, mid}),
            OsStr(Slice<const u8>{inner_.ptr + mid, inner_.len - mid})};
}
inline Option<OsStr::Pair> OsStr::split_at_checked(usize mid) const {
    if (!sys::os_str::bytes::is_boundary(inner_, mid)) return None;
    return Some(Pair{OsStr(Slice<const u8>{inner_.ptr, mid}),
                     OsStr(Slice<const u8>{inner_.ptr + mid, inner_.len - mid})});
}

class OsString {
public:
    using zelk_trivially_relocatable = OsString;

    OsString() = default;
    static OsString new_() { return OsString(); }
    static OsString with_capacity(usize n) { return OsString(Vec<u8>::with_capacity(n)); }
    static OsString from(OsStr s) { return OsString(Vec<u8>::from_slice(s.as_bytes())); }
    static OsString from(Str s) { return from(OsStr(s)); }
    static OsString from(String s) { return OsString(::std::move(s).into_bytes()); }
    template <usize N>
    static OsString from(const char (&lit)[N]) {
        return from(Str(lit));
    }
    static OsString from_vec(Vec<u8> v) { return OsString(::std::move(v)); }
    static OsString from_encoded_bytes_unchecked(Vec<u8> v) { return OsString(::std::move(v)); }

    OsString(const OsString&) = default;
    OsString& operator=(const OsString&) = default;
    OsString(OsString&&) = default;
    OsString& operator=(OsString&&) = default;

    OsStr as_os_str() const { return OsStr(Slice<const u8>{inner_.as_ptr(), inner_.len()}); }
    operator OsStr() const { return as_os_str(); }
    Slice<const u8> as_encoded_bytes() const { return {inner_.as_ptr(), inner_.len()}; }
    Slice<const u8> as_bytes() const { return {inner_.as_ptr(), inner_.len()}; }
    Vec<u8> into_vec() && { return ::std::move(inner_); }
    Vec<u8> into_encoded_bytes() && { return ::std::move(inner_); }
    // A `String` over the same buffer when the bytes are UTF-8; otherwise
    // this OS string comes back unchanged.
    ZELK_EXPORT Result<String, OsString> into_string() &&;

    usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.is_empty(); }
    usize capacity() const { return inner_.capacity(); }
    void push(OsStr s) { inner_.extend_from_slice(s.as_bytes()); }
    // The text sink: appends the UTF-8 bytes; it never fails.
    void write_str(Str s) { inner_.extend_from_slice(s.bytes(), s.len); }
    void clear() { inner_.clear(); }
    // `len` must be an OS-string boundary (else the boundary panic).
    void truncate(usize len, SourceLocation loc = SourceLocation::current()) {
        if (len >= inner_.len()) return;
        sys::os_str::bytes::check_public_boundary(as_bytes(), len, core::panic::Location(loc));
        inner_.truncate(len);
    }
    void reserve(usize n) { inner_.reserve(n); }
    void reserve_exact(usize n) { inner_.reserve_exact(n); }
    void shrink_to_fit() { inner_.shrink_to_fit(); }
    void shrink_to(usize n) { inner_.shrink_to(n); }
    void make_ascii_lowercase();
    void make_ascii_uppercase();
    // Shrinks the buffer to its length.
    ::zelk::alloc::boxed::Box<OsStr> into_boxed_os_str() &&;

    // The buffer itself, for the path and platform code built on it.
    Vec<u8>& as_mut_vec() { return inner_; }
    const Vec<u8>& as_vec() const { return inner_; }

    friend bool operator==(const OsString& a, const OsString& b) {
        return a.as_os_str() == b.as_os_str();
    }
    friend bool operator==(const OsString& a, OsStr b) { return a.as_os_str() == b; }
    friend auto operator<=>(const OsString& a, const OsString& b) {
        return a.as_os_str() <=> b.as_os_str();
    }

private:
    explicit OsString(Vec<u8>&& v) : inner_(::std::move(v)) {}
    Vec<u8> inner_;
};

inline OsString OsStr::to_os_string() const { return OsString::from(*this); }

inline void OsString::make_ascii_lowercase() {
    for (u8& b : inner_)
        if (b >= 'A' && b <= 'Z') b = static_cast<u8>(b + 32);
}
inline void OsString::make_ascii_uppercase() {
    for (u8& b : inner_)
        if (b >= 'a' && b <= 'z') b = static_cast<u8>(b - 32);
}

// The printing view of `OsStr::display`.
class Display {
public:
    explicit Display(OsStr s) : os_str_(s) {}
    OsStr os_str() const { return os_str_; }

private:
    OsStr os_str_;
};
inline Display OsStr::display() const { return Display(*this); }

// Display is the lossy text, Debug the escaped literal (invalid bytes as
// uppercase \xNN).
inline core::fmt::Result fmt_display(const OsStr& s, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_display(s.as_bytes(), f);
}
inline core::fmt::Result fmt_debug(const OsStr& s, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_debug(s.as_bytes(), f);
}
inline core::fmt::Result fmt_display(const OsString& s, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_display(s.as_bytes(), f);
}
inline core::fmt::Result fmt_debug(const OsString& s, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_debug(s.as_bytes(), f);
}
inline core::fmt::Result fmt_display(const Display& d, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_display(d.os_str().as_bytes(), f);
}
inline core::fmt::Result fmt_debug(const Display& d, core::fmt::Formatter& f) {
    return sys::os_str::bytes::fmt_debug(d.os_str().as_bytes(), f);
}

}  // namespace zelk::std::ffi::os_str

namespace zelk::alloc::boxed {

// A boxed OS string (`Box<OsStr>`): the bytes in a block of exactly their length.
template <>
class Box<std::ffi::os_str::OsStr> {
public:
    using zelk_trivially_relocatable = Box;
    Box() = default;
    static Box from(std::ffi::os_str::OsStr s) {
        return Box(Vec<u8>::from_slice(s.as_bytes()).into_boxed_slice());
    }
    explicit Box(Box<u8[]>&& b) : inner_(::std::move(b)) {}

    std::ffi::os_str::OsStr as_os_str() const {
        return std::ffi::os_str::OsStr(Slice<const u8>{inner_.data(), inner_.len()});
    }
    usize len() const { return inner_.len(); }
    // The same block, as an owned OS string.
    std::ffi::os_str::OsString into_os_string() && {
        return std::ffi::os_str::OsString::from_vec(Vec<u8>(::std::move(inner_)));
    }

private:
    Box<u8[]> inner_;
};

}  // namespace zelk::alloc::boxed

namespace zelk::std::ffi::os_str {
inline ::zelk::alloc::boxed::Box<OsStr> OsString::into_boxed_os_str() && {
    return ::zelk::alloc::boxed::Box<OsStr>(::std::move(inner_).into_boxed_slice());
}
}  // namespace zelk::std::ffi::os_str
