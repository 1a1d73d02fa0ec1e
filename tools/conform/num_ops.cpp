/*
 * Converts number text to values and float values to text, with the type chosen by name at run
 * time and the work done in one template instance per type. Floats cross the protocol as raw bits
 * in both directions, so negative zero, NaN payloads and the last bit of a result stay visible
 * without a second decimal conversion. The radix, the text's hexadecimal and the placeholder are
 * checked before the type name, but float bits after it, because their expected length depends on
 * the type.
 */
#include "num_ops.hpp"

#include "core/src/fmt/float.hpp"
#include "core/src/fmt/num.hpp"
#include "core/src/num/imp/dec2flt/mod.hpp"
#include "core/src/num/mod.hpp"
#include "hex.hpp"
#include "placeholder.hpp"

namespace zelk::conform::num {

namespace {

namespace zf = core::fmt;
namespace rt = core::fmt::rt;
namespace zn = core::num;

inline constexpr Str BAD_TYPE = "unknown type";
inline constexpr Str BAD_RADIX = "invalid radix";
inline constexpr Str BAD_BITS = "invalid bits";
inline constexpr Str BAD_PLACEHOLDER = "invalid placeholder";
inline constexpr Str BAD_TRAIT = "placeholder does not apply to the type";

// A refusal by the parser, such as 256 in radix 10 for u8, is a result to compare and therefore
// `err`, not `bad`.
template <class T>
void int_parse_as(u32 radix, Slice<u8> text, Response& out) {
    Result<T, zn::ParseIntError> r =
        zn::from_ascii_radix<T>(Slice<const u8>{text.ptr, text.len}, radix);
    if (r.is_err()) {
        out.err();
        out.field(r.error().description());
        return;
    }
    u8 buf[zf::num::FORMAT_BUF];
    out.ok();
    out.field(zf::num::format_into(r.value(), buf));
}

// A radix in decimal, 2 to 36; the parser would panic on any other.
bool parse_radix(Str s, u32& radix) {
    // Two characters cap `v` at 99, so it can't overflow. A leading zero is accepted, so `07`
    // means 7, but a sign is not. `radix` is written only on success.
    if (s.len == 0 || s.len > 2) return false;
    u32 v = 0;
    for (usize i = 0; i < s.len; ++i) {
        if (s.ptr[i] < '0' || s.ptr[i] > '9') return false;
        v = v * 10 + static_cast<u32>(s.ptr[i] - '0');
    }
    if (v < 2 || v > 36) return false;
    radix = v;
    return true;
}

// Exactly `2 * sizeof(Bits)` lowercase hexadecimal digits.
template <class Bits>
bool parse_bits(Str s, Bits& bits) {
    // Leading zeros are required: 1.0 as f32 is `3f800000`, and a shorter field is refused. The
    // fixed length also ensures that the narrowing cast below drops no digits.
    if (s.len != 2 * sizeof(Bits)) return false;
    u64 v = 0;
    for (usize i = 0; i < s.len; ++i) {
        int d = hex::digit_value(static_cast<u8>(s.ptr[i]));
        if (d < 0) return false;
        v = v << 4 | static_cast<u64>(d);
    }
    bits = static_cast<Bits>(v);
    return true;
}

template <class Bits>
void bits_field(Bits b, Response& out) {
    char digits[2 * sizeof(Bits)];
    // The highest digit comes first: for u16 the shifts are 12, 8, 4 and 0, so 0x3c00 gives
    // `3c00`, the form that `parse_bits` reads back.
    for (usize i = 0; i < sizeof digits; ++i)
        digits[i] = hex::DIGITS[(b >> (4 * (sizeof digits - 1 - i))) & 0xf];
    out.field(Str(digits, sizeof digits));
}

template <class F, class Bits>
void float_parse_as(Slice<u8> text, Response& out) {
    Result<F, zn::ParseFloatError> r = zn::float_from_str<F>(Str(text.ptr, text.len));
    if (r.is_err()) {
        out.err();
        out.field(r.error().description());
        return;
    }
    Bits b;
    // Copies the representation instead of converting the number. `F` and `Bits` must have the
    // same size, as in each pair that the handlers below pass.
    __builtin_memcpy(&b, &r.value(), sizeof b);
    out.ok();
    bits_field(b, out);
}

template <class F, class Bits>
void float_fmt_as(Str bits_text, const Placeholder& p, Response& out) {
    Bits bits;
    if (!parse_bits(bits_text, bits)) return out.bad(BAD_BITS);
    F v;
    __builtin_memcpy(&v, &bits, sizeof v);
    zf::FmtFn fn = fn_for_trait<F>(p.trait);
    // Null means the type doesn't implement the placeholder's trait; it must be answered here,
    // before the pointer is used for formatting.
    if (fn == nullptr) return out.bad(BAD_TRAIT);
    respond_formatted(p, &v, fn, out);
}

}  // namespace

void int_parse(Args args, Response& out) {
    Str type = text(args.ptr[0]);
    u32 radix;
    if (!parse_radix(text(args.ptr[1]), radix)) return out.bad(BAD_RADIX);
    // Only the third field is overwritten by decoding, so `type`, a view of the first, stays
    // intact for the comparisons below.
    Option<Slice<u8>> bytes = hex::decode_in_place(args.ptr[2]);
    if (bytes.is_none()) return out.bad(reason::INVALID_HEX);
    if (type == Str("u8")) return int_parse_as<u8>(radix, *bytes, out);
    if (type == Str("u16")) return int_parse_as<u16>(radix, *bytes, out);
    if (type == Str("u32")) return int_parse_as<u32>(radix, *bytes, out);
    if (type == Str("u64")) return int_parse_as<u64>(radix, *bytes, out);
    if (type == Str("u128")) return int_parse_as<u128>(radix, *bytes, out);
    // `usize` and, further down, `isize` use the 64-bit parsers, so their accepted ranges are
    // those of u64 and i64.
    if (type == Str("usize")) return int_parse_as<u64>(radix, *bytes, out);
    if (type == Str("i8")) return int_parse_as<i8>(radix, *bytes, out);
    if (type == Str("i16")) return int_parse_as<i16>(radix, *bytes, out);
    if (type == Str("i32")) return int_parse_as<i32>(radix, *bytes, out);
    if (type == Str("i64")) return int_parse_as<i64>(radix, *bytes, out);
    if (type == Str("i128")) return int_parse_as<i128>(radix, *bytes, out);
    if (type == Str("isize")) return int_parse_as<i64>(radix, *bytes, out);
    out.bad(BAD_TYPE);
}

void float_parse(Args args, Response& out) {
    Str type = text(args.ptr[0]);
    Option<Slice<u8>> bytes = hex::decode_in_place(args.ptr[1]);
    if (bytes.is_none()) return out.bad(reason::INVALID_HEX);
    if (type == Str("f64")) return float_parse_as<double, u64>(*bytes, out);
    if (type == Str("f32")) return float_parse_as<float, u32>(*bytes, out);
    if (type == Str("f16")) return float_parse_as<zn::f16, u16>(*bytes, out);
    out.bad(BAD_TYPE);
}

void float_fmt(Args args, Response& out) {
    Placeholder p;
    if (!encode_placeholder(text(args.ptr[2]), p)) return out.bad(BAD_PLACEHOLDER);
    Str type = text(args.ptr[0]);
    Str bits = text(args.ptr[1]);
    if (type == Str("f64")) return float_fmt_as<double, u64>(bits, p, out);
    if (type == Str("f32")) return float_fmt_as<float, u32>(bits, p, out);
    if (type == Str("f16")) return float_fmt_as<zn::f16, u16>(bits, p, out);
    out.bad(BAD_TYPE);
}

}  // namespace zelk::conform::num
