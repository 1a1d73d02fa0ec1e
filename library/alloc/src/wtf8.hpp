// `Wtf8Buf`: a growable WTF-8 buffer that remembers when it certainly holds
// no surrogate, so that turning it into a `String` needs no scan.
#pragma once

#include <utility>

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/result.hpp"
#include "core/src/wtf8.hpp"

namespace zelk::alloc::wtf8 {

using core::wtf8::Wtf8;

class Wtf8Buf {
public:
    Wtf8Buf() = default;
    static Wtf8Buf with_capacity(usize n) { return Wtf8Buf(Vec<u8>::with_capacity(n), true); }
    // Text is surrogate-free by construction.
    static Wtf8Buf from_string(String s) { return Wtf8Buf(::std::move(s).into_bytes(), true); }
    static Wtf8Buf from_str(Str s) { return Wtf8Buf(Vec<u8>::from(s), true); }
    // Decodes UTF-16 units; each unpaired surrogate is kept in its 3-byte
    // generalised encoding.
    ZELK_EXPORT static Wtf8Buf from_wide(Slice<const u16> units);

    Wtf8 as_slice() const { return Wtf8({bytes_.as_ptr(), bytes_.len()}); }
    usize len() const { return bytes_.len(); }
    bool is_empty() const { return bytes_.is_empty(); }
    usize capacity() const { return bytes_.capacity(); }
    bool known_surrogate_free() const { return known_surrogate_free_; }

    void push_str(Str s) { bytes_.extend_from_slice(s.bytes(), s.len); }
    // Appends a code point (a surrogate included, in its generalised
    // encoding). A trail surrogate right after a lead surrogate joins it into
    // one 4-byte character, so that the buffer stays well-formed.
    ZELK_EXPORT void push_code_point(u32 code);
    ZELK_EXPORT void push_wtf8(Wtf8 other);

    // The buffer as a `String` unchanged when it holds no surrogate;
    // otherwise the buffer itself comes back as the error.
    ZELK_EXPORT Result<String, Wtf8Buf> into_string() &&;
    // Each surrogate's 3 bytes become U+FFFD in place (no reallocation).
    ZELK_EXPORT String into_string_lossy() &&;

private:
    Wtf8Buf(Vec<u8>&& bytes, bool surrogate_free)
        : bytes_(::std::move(bytes)), known_surrogate_free_(surrogate_free) {}
    // The lead surrogate that ends the buffer, if any.
    Option<u16> final_lead_surrogate() const;

    Vec<u8> bytes_;
    bool known_surrogate_free_ = true;
};

// `Wtf8::to_string_lossy`: the text of Display, as an owned string.
ZELK_EXPORT String to_string_lossy(Wtf8 s);

}  // namespace zelk::alloc::wtf8
