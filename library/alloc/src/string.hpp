// `String`: owned UTF-8 text over a byte vector (capacity, pointer, length).
// Every operation keeps the bytes well-formed UTF-8; the only way in from
// unchecked bytes is `from_utf8_unchecked`, whose caller vouches for them.
#pragma once

#include <utility>

#include "alloc/src/boxed.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/str/iter.hpp"

namespace zelk::alloc::string {

using collections::TryReserveError;

// Bytes in the UTF-8 form of a scalar value.
constexpr usize len_utf8(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}
constexpr bool is_scalar_value(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }
// Writes the `len_utf8(c)` bytes of `c` at `dst`.
inline void encode_utf8_raw(char32_t c, u8* dst) {
    if (c < 0x80) {
        dst[0] = static_cast<u8>(c);
    } else if (c < 0x800) {
        dst[0] = static_cast<u8>(0xC0 | (c >> 6));
        dst[1] = static_cast<u8>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        dst[0] = static_cast<u8>(0xE0 | (c >> 12));
        dst[1] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
        dst[2] = static_cast<u8>(0x80 | (c & 0x3F));
    } else {
        dst[0] = static_cast<u8>(0xF0 | (c >> 18));
        dst[1] = static_cast<u8>(0x80 | ((c >> 12) & 0x3F));
        dst[2] = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
        dst[3] = static_cast<u8>(0x80 | (c & 0x3F));
    }
}

// A character argument that is a surrogate or above U+10FFFF.
[[noreturn]] ZELK_EXPORT ZELK_COLD void invalid_char(char32_t c, const core::panic::Location& loc);
// A byte offset that is beyond the length or inside a character: the
// assertion's text names the argument ("idx", "new_len", "at", ...).
[[noreturn]] ZELK_EXPORT ZELK_COLD void not_char_boundary(Str assertion,
                                                          const core::panic::Location& loc);

class String;
class IntoChars;

// The characters of a range being removed from a string. What was not
// taken when the drain ends is removed all the same.
class Drain {
public:
    Drain(Drain&& o)
        : string_(::std::exchange(o.string_, nullptr)),
          start_(o.start_),
          end_(o.end_),
          front_(o.front_),
          back_(o.back_) {}
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    Drain& operator=(Drain&&) = delete;
    ZELK_EXPORT ~Drain();

    ZELK_EXPORT Option<char32_t> next();
    ZELK_EXPORT Option<char32_t> next_back();
    // The text not yet taken.
    ZELK_EXPORT Str as_str() const;
    // At least one character per four bytes left, at most one per byte.
    struct SizeHint {
        usize lower;
        Option<usize> upper;
    };
    SizeHint size_hint() const {
        usize n = back_ - front_;
        return {(n + 3) / 4, Option<usize>(n)};
    }

private:
    friend class String;
    Drain(String* s, usize start, usize end)
        : string_(s), start_(start), end_(end), front_(start), back_(end) {}
    String* string_;
    usize start_, end_;   // the range to remove
    usize front_, back_;  // the part not yet taken
};
// "Drain(\"...\")": the text not yet taken in its Debug form.
ZELK_EXPORT core::fmt::Result fmt_debug(const Drain& d, core::fmt::Formatter& f);

class String {
public:
    using zelk_trivially_relocatable = String;

    String() = default;
    static String new_() { return String(); }
    static String with_capacity(usize capacity) { return String(Vec<u8>::with_capacity(capacity)); }
    static Result<String, TryReserveError> try_with_capacity(usize capacity) {
        auto r = Vec<u8>::try_with_capacity(capacity);
        if (r.is_err()) return Err(r.error());
        return Ok(String(::std::move(r.value())));
    }
    // A copy of the text with exactly its length as capacity.
    static String from(Str s) { return String(Vec<u8>::from(s)); }
    // The caller vouches that the bytes are well-formed UTF-8.
    static String from_utf8_unchecked(Vec<u8> bytes) { return String(::std::move(bytes)); }
    // Boxed strings come back without copying.
    explicit String(boxed::Box<Str>&& b) {
        Slice<u8> s = ::std::move(b).into_raw();
        vec_ = Vec<u8>::from_raw_parts(s.ptr, s.len, s.len);
    }

    // Clone allocates exactly the length; clone_from reuses this buffer when
    // its capacity suffices.
    String(const String&) = default;
    String& operator=(const String&) = default;
    String(String&&) = default;
    String& operator=(String&&) = default;
    void clone_from(const String& o) { *this = o; }

    Str as_str() const { return Str(vec_.as_ptr(), vec_.len()); }
    Slice<const u8> as_bytes() const { return vec_.as_slice(); }
    const u8* as_ptr() const { return vec_.as_ptr(); }
    // The caller keeps the bytes well-formed UTF-8.
    Vec<u8>& as_mut_vec() { return vec_; }
    Vec<u8> into_bytes() && { return ::std::move(vec_); }
    usize len() const { return vec_.len(); }
    bool is_empty() const { return vec_.is_empty(); }
    usize capacity() const { return vec_.capacity(); }

    bool is_char_boundary(usize i) const {
        if (i == 0) return true;
        if (i >= len()) return i == len();
        return static_cast<i8>(vec_.as_ptr()[i]) >= -0x40;
    }

    void push_str(Str s) { vec_.extend_from_slice(s.bytes(), s.len); }
    // Reserves the character's UTF-8 length, then encodes it in place.
    void push(char32_t c, SourceLocation loc = SourceLocation::current()) {
        if (c < 0x80) [[likely]] {
            vec_.push(static_cast<u8>(c));
            return;
        }
        if (!is_scalar_value(c)) [[unlikely]]
            invalid_char(c, core::panic::Location(loc));
        usize n = len_utf8(c);
        vec_.reserve(n);
        encode_utf8_raw(c, vec_.as_mut_ptr() + vec_.len());
        vec_.set_len(vec_.len() + n);
    }
    // The text sink's operations: writing to a string never fails.
    void write_str(Str s) { push_str(s); }
    void write_char(char32_t c, SourceLocation loc = SourceLocation::current()) { push(c, loc); }

    ZELK_EXPORT Option<char32_t> pop();
    ZELK_EXPORT void truncate(usize new_len, SourceLocation loc = SourceLocation::current());
    void clear() { vec_.clear(); }
    ZELK_EXPORT void insert(usize idx, char32_t c, SourceLocation loc = SourceLocation::current());
    ZELK_EXPORT void insert_str(usize idx, Str s, SourceLocation loc = SourceLocation::current());
    ZELK_EXPORT char32_t remove(usize idx, SourceLocation loc = SourceLocation::current());
    // The text from `at` on, in a new string of exactly its length.
    ZELK_EXPORT String split_off(usize at, SourceLocation loc = SourceLocation::current());
    // Removes [start, end) when the drain ends, handing out its characters.
    ZELK_EXPORT Drain drain(usize start, usize end, SourceLocation loc = SourceLocation::current());

    void reserve(usize additional) { vec_.reserve(additional); }
    void reserve_exact(usize additional) { vec_.reserve_exact(additional); }
    Result<void, TryReserveError> try_reserve(usize additional) {
        return vec_.try_reserve(additional);
    }
    Result<void, TryReserveError> try_reserve_exact(usize additional) {
        return vec_.try_reserve_exact(additional);
    }
    void shrink_to_fit() { vec_.shrink_to_fit(); }
    void shrink_to(usize min_capacity) { vec_.shrink_to(min_capacity); }
    // Shrinks the block to the length (freeing it when empty).
    boxed::Box<Str> into_boxed_str() && {
        boxed::Box<u8[]> b = ::std::move(vec_).into_boxed_slice();
        Slice<u8> s = ::std::move(b).into_raw();
        return boxed::Box<Str>::from_raw_parts(s.ptr, s.len);
    }

    friend bool operator==(const String& a, const String& b) { return a.as_str() == b.as_str(); }
    friend bool operator==(const String& a, Str b) { return a.as_str() == b; }

    // The characters, taking the string along.
    IntoChars into_chars() &&;

private:
    friend class Drain;
    explicit String(Vec<u8>&& v) : vec_(::std::move(v)) {}
    Vec<u8> vec_;
};

// The text quoted and escaped: "\"a\\tb\"".
ZELK_EXPORT core::fmt::Result fmt_debug(const String& s, core::fmt::Formatter& f);

// The characters of a string that it owns, from either end.
class IntoChars {
public:
    explicit IntoChars(String&& s) : s_(::std::move(s)), back_(s_.len()) {}
    ZELK_EXPORT Option<char32_t> next();
    ZELK_EXPORT Option<char32_t> next_back();
    // The text not yet taken.
    Str as_str() const { return Str(s_.as_ptr() + front_, back_ - front_); }

private:
    String s_;
    usize front_ = 0, back_;
};
// "IntoChars(\"...\")": the text not yet taken in its Debug form.
ZELK_EXPORT core::fmt::Result fmt_debug(const IntoChars& c, core::fmt::Formatter& f);

inline IntoChars String::into_chars() && { return IntoChars(::std::move(*this)); }

}  // namespace zelk::alloc::string

namespace zelk {
using alloc::string::String;
}  // namespace zelk
