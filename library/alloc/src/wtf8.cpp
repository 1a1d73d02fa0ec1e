/*
 * Builds and converts byte buffers that hold UTF-8 plus lone surrogates, each encoded in 3 bytes.
 * Appending joins a lead at the end with a following trail into one 4-byte character, so a pair
 * never stays split. A flag records that no surrogate was added, which lets the conversions to
 * String skip their scan.
 */
#include "alloc/src/wtf8.hpp"

#include "core/src/char/decode.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::alloc::wtf8 {

namespace {

void push_encoded(Vec<u8>& v, u32 code) {
    u8 buf[4];
    v.extend_from_slice(buf, core::str::validations::encode_utf8_raw(code, buf));
}

// The surrogate encoded in the 3 bytes at `p` (0xED, 0xA0-0xBF, continuation).
u16 surrogate_at(const u8* p) {
    // ED A0 BD gives 0xD000 | 0x20 << 6 | 0x3D = 0xD83D.
    return static_cast<u16>(0xD000 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
}

}  // namespace

Wtf8Buf Wtf8Buf::from_wide(Slice<const u16> units) {
    Wtf8Buf buf(Vec<u8>::with_capacity(units.len), true);
    core::char_::decode::decode_utf16_with(
        units.len, [&](usize i) -> u16 { return units.ptr[i]; },
        [&](u32 code) { push_encoded(buf.bytes_, code); },
        [&](u16 surrogate) {
            push_encoded(buf.bytes_, surrogate);
            buf.known_surrogate_free_ = false;
            return true;
        });
    return buf;
}

Option<u16> Wtf8Buf::final_lead_surrogate() const {
    usize n = bytes_.len();
    if (n < 3) return None;
    const u8* p = bytes_.as_ptr() + n - 3;
    if (p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xAF) return Some(surrogate_at(p));
    return None;
}

void Wtf8Buf::push_code_point(u32 code) {
    if (core::char_::decode::is_low_surrogate(code)) {
        auto lead = final_lead_surrogate();
        if (lead.is_some()) {
            bytes_.truncate(bytes_.len() - 3);
            // Lead 0xD83D and trail 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            push_encoded(bytes_, 0x10000 + ((u32{*lead} - 0xD800) << 10) + (code - 0xDC00));
            return;
        }
    }
    if (core::char_::decode::is_surrogate(code)) known_surrogate_free_ = false;
    push_encoded(bytes_, code);
}

void Wtf8Buf::push_wtf8(Wtf8 other) {
    Slice<const u8> b = other.as_bytes();
    // A trail surrogate at the start of `other` may complete a lead at our end.
    if (b.len >= 3 && b.ptr[0] == 0xED && b.ptr[1] >= 0xB0 && final_lead_surrogate().is_some()) {
        // Only the first trail can pair with our lead; the rest is then copied as bytes.
        push_code_point(surrogate_at(b.ptr));
        b = {b.ptr + 3, b.len - 3};
    }
    if (Wtf8(b).next_surrogate(0).is_some()) known_surrogate_free_ = false;
    bytes_.extend_from_slice(b.ptr, b.len);
}

Result<String, Wtf8Buf> Wtf8Buf::into_string() && {
    // The flag stays false after a lead is joined into a pair, so false only means a scan must
    // decide.
    if (known_surrogate_free_ || as_slice().next_surrogate(0).is_none())
        return Ok(String::from_utf8_unchecked(::std::move(bytes_)));
    return Err(::std::move(*this));
}

String Wtf8Buf::into_string_lossy() && {
    if (!known_surrogate_free_) {
        u8* p = bytes_.as_mut_ptr();
        usize pos = 0;
        for (auto s = as_slice().next_surrogate(pos); s.is_some();
             s = as_slice().next_surrogate(pos)) {
            // U+FFFD also takes 3 bytes, so it overwrites the surrogate in place and the length
            // and later offsets hold.
            p[s->pos] = 0xEF;
            p[s->pos + 1] = 0xBF;
            p[s->pos + 2] = 0xBD;
            pos = s->pos + 3;
        }
    }
    return String::from_utf8_unchecked(::std::move(bytes_));
}

String to_string_lossy(Wtf8 s) {
    String out = String::with_capacity(s.len());
    s.for_each_lossy_piece([&](Str piece) {
        out.push_str(piece);
        return true;
    });
    return out;
}

}  // namespace zelk::alloc::wtf8
