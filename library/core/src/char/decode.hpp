// Decoding UTF-16 code units into characters. (`char` is a C++ keyword, so the
// module `core::char` is spelled `core::char_`.)
#pragma once

#include "core/src/fmt/rt.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::char_::decode {

// An unpaired surrogate met while decoding.
class DecodeUtf16Error {
public:
    constexpr explicit DecodeUtf16Error(u16 code) : code_(code) {}
    constexpr u16 unpaired_surrogate() const { return code_; }
    friend constexpr bool operator==(const DecodeUtf16Error&, const DecodeUtf16Error&) = default;

private:
    u16 code_;
};

constexpr bool is_surrogate(u32 u) { return u >= 0xD800 && u <= 0xDFFF; }
constexpr bool is_high_surrogate(u32 u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(u32 u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The one decoding loop behind every UTF-16 conversion. `unit(i)` reads unit
// `i` of `n`; `on_char(code)` receives each character; `on_bad(unit)` each
// unpaired surrogate and returns whether to go on. A high surrogate that is
// not followed by a low one is unpaired by itself: the unit after it is
// decoded afresh. Returns false when `on_bad` stopped the loop.
template <class Unit, class OnChar, class OnBad>
constexpr bool decode_utf16_with(usize n, Unit&& unit, OnChar&& on_char, OnBad&& on_bad) {
    usize i = 0;
    while (i < n) {
        u32 u = unit(i++);
        if (!is_surrogate(u)) {
            on_char(u);
            continue;
        }
        if (is_high_surrogate(u) && i < n) {
            u32 low = unit(i);
            if (is_low_surrogate(low)) {
                ++i;
                on_char(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        if (!on_bad(static_cast<u16>(u))) return false;
    }
    return true;
}

// Byte order of UTF-16 held in bytes.
enum class ByteOrder : u8 { Little, Big };

// Unit `i` of UTF-16 bytes in the given order.
template <ByteOrder O>
constexpr u16 unit_from_bytes(const u8* p, usize i) {
    u16 a = p[2 * i], b = p[2 * i + 1];
    return O == ByteOrder::Little ? static_cast<u16>(a | b << 8) : static_cast<u16>(a << 8 | b);
}

// Iterator form (`decode_utf16`): each item is a character or the unpaired
// surrogate.
class DecodeUtf16 {
public:
    constexpr explicit DecodeUtf16(Slice<const u16> units) : units_(units) {}

    constexpr Option<Result<char32_t, DecodeUtf16Error>> next() {
        if (pos_ == units_.len) return None;
        u16 u = units_.ptr[pos_++];
        if (!is_surrogate(u)) return Some(Result<char32_t, DecodeUtf16Error>(Ok(char32_t{u})));
        if (is_high_surrogate(u) && pos_ < units_.len && is_low_surrogate(units_.ptr[pos_])) {
            u32 low = units_.ptr[pos_++];
            return Some(Result<char32_t, DecodeUtf16Error>(
                Ok(static_cast<char32_t>(0x10000 + ((u32{u} - 0xD800) << 10) + (low - 0xDC00)))));
        }
        return Some(Result<char32_t, DecodeUtf16Error>(Err(DecodeUtf16Error(u))));
    }

private:
    Slice<const u16> units_;
    usize pos_ = 0;
};

constexpr DecodeUtf16 decode_utf16(Slice<const u16> units) { return DecodeUtf16(units); }

// "unpaired surrogate found: {:x}".
ZELK_EXPORT fmt::Result fmt_display(const DecodeUtf16Error& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const DecodeUtf16Error& e, fmt::Formatter& f);

}  // namespace zelk::core::char_::decode

namespace zelk::core::char_ {
using decode::decode_utf16;
using decode::DecodeUtf16;
using decode::DecodeUtf16Error;
}  // namespace zelk::core::char_
