/*
 * Formats an integer or a text with a placeholder that arrives in the request. Both operations
 * encode the placeholder first, then turn the value field into a typed value, and pass its address
 * with a matching formatting function to `respond_formatted`. Each failed check writes its `bad`
 * reason and returns at once, so a request with several faults reports only the first.
 */
#include "fmt.hpp"

#include "core/src/fmt/mod.hpp"
#include "hex.hpp"
#include "placeholder.hpp"

namespace zelk::conform::fmt {

namespace {

namespace zf = core::fmt;
namespace rt = core::fmt::rt;
using core::fmt::FmtFn;

inline constexpr Str BAD_PLACEHOLDER = "invalid placeholder";
inline constexpr Str BAD_TYPE = "unknown type";
inline constexpr Str BAD_VALUE = "invalid value";
inline constexpr Str BAD_TRAIT = "placeholder does not apply to the type";
inline constexpr Str BAD_UTF8 = "text is not UTF-8";

// Decimal text to a value of T, refusing anything outside T.
template <class T>
bool parse_decimal(Str s, T& v) {
    // For an unsigned T, -1 wraps to the largest value, so the comparison is false.
    constexpr bool is_signed = static_cast<T>(-1) < static_cast<T>(0);
    usize i = 0;
    bool neg = false;
    if (s.len > 0 && (s.ptr[0] == '-' || s.ptr[0] == '+')) {
        neg = s.ptr[0] == '-';
        i = 1;
    }
    // Refuses an empty field, a lone sign, and a minus before an unsigned type, even `-0`.
    if (i == s.len || (neg && !is_signed)) return false;
    // Accumulate the magnitude as unsigned 128-bit, checking against T's limit.
    u128 limit = is_signed
                     ? (static_cast<u128>(1) << (8 * sizeof(T) - 1)) - (neg ? 0 : 1)
                     : (sizeof(T) == 16 ? ~u128{0} : (static_cast<u128>(1) << (8 * sizeof(T))) - 1);
    u128 mag = 0;
    for (; i < s.len; ++i) {
        char c = s.ptr[i];
        if (c < '0' || c > '9') return false;
        u128 d = static_cast<u128>(c - '0');
        // Tests mag * 10 + d <= limit without computing a product that could overflow. For i8 with
        // a minus the limit is 128: at mag 12, digit 8 gives (128 - 8) / 10 = 12 and passes, digit
        // 9 gives 11 and fails. Without the minus the limit is 127, so 128 fails too.
        if (mag > (limit - d) / 10) return false;
        mag = mag * 10 + d;
    }
    // Negating in u128 and then narrowing reaches the minimum, whose magnitude T itself can't
    // hold: for i8, 128 becomes -128.
    v = neg ? static_cast<T>(0 - mag) : static_cast<T>(mag);
    return true;
}

// The value is checked before the trait, so a bad value is reported even when the placeholder
// doesn't suit T.
template <class T>
void int_fmt_as(Str value, const Placeholder& p, Response& out) {
    T v;
    if (!parse_decimal(value, v)) return out.bad(BAD_VALUE);
    FmtFn fn = fn_for_trait<T>(p.trait);
    if (fn == nullptr) return out.bad(BAD_TRAIT);
    respond_formatted(p, &v, fn, out);
}

bool is_utf8(Slice<const u8> b) {
    usize i = 0;
    while (i < b.len) {
        u8 c = b.ptr[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        usize n;
        u32 min;
        // C0 and C1 are left out because they could only start overlong forms of ASCII; bytes
        // above F4 would start code points past 10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The lead byte and its `n` continuation bytes must all lie in the slice, or the loop
        // below would read past its end.
        if (b.len - i <= n) return false;
        // Keeps the lead byte's payload bits: the mask is 1F, 0F or 07 for n = 1, 2 or 3.
        u32 v = c & (0x3F >> n);
        for (usize k = 1; k <= n; ++k) {
            if ((b.ptr[i + k] & 0xC0) != 0x80) return false;
            v = (v << 6) | (b.ptr[i + k] & 0x3F);
        }
        // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 decodes to
        // D800, a surrogate.
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

void int_fmt(Args args, Response& out) {
    Placeholder p;
    if (!encode_placeholder(text(args.ptr[2]), p)) return out.bad(BAD_PLACEHOLDER);
    Str type = text(args.ptr[0]);
    Str value = text(args.ptr[1]);
    if (type == Str("u8")) return int_fmt_as<u8>(value, p, out);
    if (type == Str("u16")) return int_fmt_as<u16>(value, p, out);
    if (type == Str("u32")) return int_fmt_as<u32>(value, p, out);
    if (type == Str("u64")) return int_fmt_as<u64>(value, p, out);
    if (type == Str("u128")) return int_fmt_as<u128>(value, p, out);
    if (type == Str("usize")) return int_fmt_as<usize>(value, p, out);
    if (type == Str("i8")) return int_fmt_as<i8>(value, p, out);
    if (type == Str("i16")) return int_fmt_as<i16>(value, p, out);
    if (type == Str("i32")) return int_fmt_as<i32>(value, p, out);
    if (type == Str("i64")) return int_fmt_as<i64>(value, p, out);
    if (type == Str("i128")) return int_fmt_as<i128>(value, p, out);
    if (type == Str("isize")) return int_fmt_as<isize>(value, p, out);
    out.bad(BAD_TYPE);
}

void fmt_pad(Args args, Response& out) {
    Placeholder p;
    if (!encode_placeholder(text(args.ptr[0]), p)) return out.bad(BAD_PLACEHOLDER);
    // The formatting function below is fixed to Display, so a placeholder naming another trait
    // must stop here.
    if (p.trait != rt::Trait::Display) return out.bad(BAD_TRAIT);
    Option<Slice<u8>> bytes = hex::decode_in_place(args.ptr[1]);
    if (bytes.is_none()) return out.bad(reason::INVALID_HEX);
    if (!is_utf8({bytes->ptr, bytes->len})) return out.bad(BAD_UTF8);
    Str s(bytes->ptr, bytes->len);
    respond_formatted(p, &s, rt::fn_for<rt::Trait::Display, Str>(), out);
}

}  // namespace zelk::conform::fmt
