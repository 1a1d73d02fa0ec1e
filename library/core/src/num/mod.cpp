/*
 * Parses integers from ASCII text. from_ascii_radix checks the radix, strips a sign and hands the
 * digits to parse_digits, which takes one of three ways: no overflow tests when the length rules
 * overflow out, one comparison with the limit for up to 19 decimal digits, or a test at each
 * digit. The three agree on which error is reported, and nonzero_from_str adds the check for zero
 * on top. The templates are instantiated at the end for the ten integer types.
 */
#include "core/src/num/mod.hpp"

#include "core/src/fmt/mod.hpp"
#include "core/src/num/imp/dec2flt/common.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::num {

namespace dec2flt = imp::dec2flt;

void from_ascii_radix_panic(u32 radix, SourceLocation loc) {
    panicking::panic_fmt(
        core::fmt::format_args<
            "from_ascii_radix: radix must lie in the range `[2, 36]` - found {}">(radix),
        panic::Location(loc));
}

namespace {

// The value of `c` as a digit of `radix`, or a value >= radix.
template <u32 R>
inline u32 to_digit(u8 c, u32 radix) {
    if constexpr (R != 0) radix = R;
    u32 d = static_cast<u32>(c) - '0';
    // A byte below '0' wraps to a huge value, so the caller's one comparison with the radix
    // rejects it as well.
    if (radix <= 10) return d;
    if (d < 10) return d;
    // Either case: setting bit 5 maps 'A'..'Z' onto 'a'..'z'.
    u32 l = (static_cast<u32>(c) | 0x20) - 'a';
    // The sum can still reach the radix, which the caller rejects: 'g' gives 16 in radix 16. 0xff
    // is above every allowed radix.
    return l < 26 ? l + 10 : 0xff;
}

template <class T, u32 R>
inline Result<T, ParseIntError> parse_digits(const u8* p, usize len, u32 radix, bool negative) {
    if constexpr (R != 0) radix = R;
    constexpr bool SIGNED = IS_SIGNED_INT<T>;
    auto fail = [](IntErrorKind k) -> Result<T, ParseIntError> { return Err(ParseIntError{k}); };
    T result = 0;
    // A digit fills at most 4 bits here, so two always fit a u8 (ff is 255); a signed type gets
    // one digit fewer, which keeps the sign bit clear.
    if (radix <= 16 && len <= sizeof(T) * 2 - (SIGNED ? 1 : 0)) {
        // Too few digits to overflow: no tests.
        using U = UnsignedOf<T>;
        U acc = 0;
        for (usize i = 0; i < len; ++i) {
            u32 d = to_digit<R>(p[i], radix);
            if (d >= radix) return fail(IntErrorKind::InvalidDigit);
            acc = static_cast<U>(acc * radix + d);
        }
        result = negative ? static_cast<T>(U(0) - acc) : static_cast<T>(acc);
        return Ok(result);
    }
    if constexpr (R == 10 && sizeof(T) <= 8) {
        if (len <= 19) {
            // Up to 19 decimal digits fit 64 bits: accumulate unchecked and
            // compare with the limit once. The digit-by-digit order of
            // errors follows: a prefix that stays within the limit has not
            // overflowed before an invalid digit, and prefixes only grow.
            using U = UnsignedOf<T>;
            constexpr u64 MAX = static_cast<U>(~U(0)) >> (SIGNED ? 1 : 0);
            // The negative side reaches one further: for i8 the limit is 127, or 128 after a
            // minus.
            const u64 limit = MAX + (negative ? 1 : 0);
            const IntErrorKind over =
                negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow;
            u64 acc = 0;
            usize i = 0;
            // Eight digits at a time; a chunk with any other byte is left to
            // the byte loop, which finds the invalid one.
            while (len - i >= 8) {
                const u64 v = dec2flt::common::read_u64(p + i);
                if (!dec2flt::common::is_8digits(v)) break;
                acc = acc * 100000000 + dec2flt::common::parse_8digits(v);
                i += 8;
            }
            for (; i < len; ++i) {
                const u32 d = static_cast<u32>(p[i]) - '0';
                // For u8, 255x is an invalid digit but 256x an overflow, since there the prefix
                // had already passed the limit.
                if (d >= 10) return fail(acc <= limit ? IntErrorKind::InvalidDigit : over);
                acc = acc * 10 + d;
            }
            if (acc > limit) return fail(over);
            return Ok(negative ? static_cast<T>(U(0) - static_cast<U>(acc)) : static_cast<T>(acc));
        }
    }
    const T r = static_cast<T>(radix);
    if (!negative) {
        for (usize i = 0; i < len; ++i) {
            T mul;
            // Kept aside until the digit is checked, so that an invalid digit takes precedence
            // over an overflow of this multiplication.
            bool over = __builtin_mul_overflow(result, r, &mul);
            u32 d = to_digit<R>(p[i], radix);
            if (d >= radix) return fail(IntErrorKind::InvalidDigit);
            if (over) return fail(IntErrorKind::PosOverflow);
            if (__builtin_add_overflow(mul, static_cast<T>(d), &result))
                return fail(IntErrorKind::PosOverflow);
        }
    } else {
        // Counts down from zero, so the lowest value needs no positive counterpart: for i8 in
        // radix 16, -80 goes 0, -8, -128.
        for (usize i = 0; i < len; ++i) {
            T mul;
            bool over = __builtin_mul_overflow(result, r, &mul);
            u32 d = to_digit<R>(p[i], radix);
            if (d >= radix) return fail(IntErrorKind::InvalidDigit);
            if (over) return fail(IntErrorKind::NegOverflow);
            if (__builtin_sub_overflow(mul, static_cast<T>(d), &result))
                return fail(IntErrorKind::NegOverflow);
        }
    }
    return Ok(result);
}

}  // namespace

template <class T>
Result<T, ParseIntError> from_ascii_radix(Slice<const u8> src, u32 radix, SourceLocation loc) {
    if (radix < 2 || radix > 36) [[unlikely]]
        from_ascii_radix_panic(radix, loc);
    if (src.len == 0) return Err(ParseIntError{IntErrorKind::Empty});
    const u8* p = src.ptr;
    usize len = src.len;
    bool negative = false;
    // A lone sign must fail here, because parse_digits returns 0 when it is given no digits.
    if (len == 1 && (p[0] == '+' || p[0] == '-'))
        return Err(ParseIntError{IntErrorKind::InvalidDigit});
    if (p[0] == '+') {
        ++p;
        --len;
    } else if (IS_SIGNED_INT<T> && p[0] == '-') {
        // Only signed types get here; for an unsigned type the minus stays in the text and fails
        // as an invalid digit.
        negative = true;
        ++p;
        --len;
    }
    if (radix == 10) return parse_digits<T, 10>(p, len, radix, negative);
    return parse_digits<T, 0>(p, len, radix, negative);
}

// Zero is judged after parsing, so +0 and 000 give that error too, while bad text keeps its own.
template <class T>
Result<NonZero<T>, ParseIntError> nonzero_from_str(Str src) {
    Result<T, ParseIntError> r = int_from_str<T>(src);
    if (r.is_err()) return Err(r.error());
    Option<NonZero<T>> nz = NonZero<T>::make(r.value());
    if (nz.is_none()) return Err(ParseIntError{IntErrorKind::Zero});
    return Ok(*nz);
}

#define ZELK_NUM_INSTANTIATE(T)                                                                  \
    template Result<T, ParseIntError> from_ascii_radix<T>(Slice<const u8>, u32, SourceLocation); \
    template Result<NonZero<T>, ParseIntError> nonzero_from_str<T>(Str);
ZELK_NUM_INT_TYPES(ZELK_NUM_INSTANTIATE)
#undef ZELK_NUM_INSTANTIATE

}  // namespace zelk::core::num
