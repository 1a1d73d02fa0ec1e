/*
 * Turns integers into text on the stack and passes it to a Formatter, or returns it in a buffer
 * the caller supplies. A call enters through a per-type function or `num::entry`, and `Int<T>`
 * reduces the value to an unsigned one: the magnitude for decimal and exponent forms, the raw bits
 * for radix forms. The decimal writers run from the last digit to the first and return the index
 * where the text starts, so the caller can still put a sign in front. Radix forms instead fill a
 * fixed buffer and cut off the leading zeros afterwards. No mutable state is shared between calls.
 */
#include "core/src/fmt/num.hpp"

#include <bit>

namespace zelk::core::fmt {

namespace {

// The two characters of v stand at index 2 * v, so 42 reads indices 84 and 85. The extra element
// holds the terminator of the literal.
constexpr char DEC_PAIRS[201] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Requires v < 100, and writes both characters even when the first is '0'. Callers must therefore
// have ruled out an unwanted leading zero.
inline void put_pair(u8* at, u32 v) { __builtin_memcpy(at, DEC_PAIRS + 2 * v, 2); }

// Four digits per division, then a pair, then a single digit; backwards from `end`.
template <class U>
inline usize dec_digits(U n, u8* buf, usize end) {
    // Remembered up front because m also reaches 0 when the groups have used up all digits; only a
    // true zero input may then write a '0'.
    bool zero = n == 0;
    if constexpr (sizeof(U) > 4) {
        // 64-bit steps only while the value needs them; 32-bit division is cheaper.
        while (n > 0xFFFF'FFFFu) {
            u32 r = static_cast<u32>(n % 10000);
            n /= 10000;
            end -= 4;
            put_pair(buf + end, r / 100);
            put_pair(buf + end + 2, r % 100);
        }
    }
    // Lossless: the value now fits 32 bits. The loop above cannot leave 0 behind either, since it
    // divides only values of at least 2^32.
    u32 m = static_cast<u32>(n);
    // The bound is 1000, not 10000, so a remaining four-digit value goes out as one full group
    // without a leading zero. 12345 writes "2345" and leaves 1, while 2345 writes all four digits
    // and leaves 0.
    while (m >= 1000) {
        u32 r = m % 10000;
        m /= 10000;
        end -= 4;
        put_pair(buf + end, r / 100);
        put_pair(buf + end + 2, r % 100);
    }
    // At most three digits remain. 345 writes "45" and leaves 3 for the single digit; 45 writes
    // "45" and leaves 0, which the last step skips.
    if (m > 9) {
        end -= 2;
        put_pair(buf + end, m % 100);
        m /= 100;
    }
    if (m != 0 || zero) buf[--end] = static_cast<u8>('0' + m);
    return end;
}

// Exactly 16 digits of r < 10^16 ending at `end`.
inline void dec16(u64 r, u8* buf, usize end) {
    // Both halves are below 10^8, so the remaining divisions are 32-bit and each a and b below is
    // under 10000, as put_pair needs.
    u32 hi = static_cast<u32>(r / 100000000), lo = static_cast<u32>(r % 100000000);
    // The low half goes first because the writing moves backwards. `end` is a local copy, so the
    // caller subtracts 16 itself.
    for (u32 half : {lo, hi}) {
        u32 a = half / 10000, b = half % 10000;
        put_pair(buf + end - 2, b % 100);
        put_pair(buf + end - 4, b / 100);
        put_pair(buf + end - 6, a % 100);
        put_pair(buf + end - 8, a / 100);
        end -= 8;
    }
}

// High 128 bits of the 256-bit product, built from four 64-bit partial products.
inline u128 mulhi(u128 a, u128 b) {
    u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    // Adds everything that lands in bits 64 to 127. Three terms below 2^64 cannot overflow 128
    // bits, and the carry in mid >> 64 belongs to the high half; without it the quotient in
    // div_e16 could be too small.
    u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
}

constexpr u64 E16 = 10000000000000000ull;
constexpr u64 FIVE16 = 152587890625ull;  // 10^16 = 2^16 * 5^16
// ceil(2^150 / 5^16): exact for every dividend below 2^112, which is all that
// n >> 16 can be.
constexpr u128 RECIP = [] {
    // Binary long division of 2^150, one bit per step: only the top bit of the dividend is set.
    // The quotient needs about 113 bits, so q does not overflow.
    u128 q = 0, r = 0;
    for (int bit = 150; bit >= 0; --bit) {
        r = r * 2 + (bit == 150 ? 1 : 0);
        q = q * 2;
        if (r >= FIVE16) {
            r -= FIVE16;
            q += 1;
        }
    }
    // 5^16 is odd and so never divides a power of two; the rounded-up quotient is the floor plus
    // one.
    return q + 1;
}();

// Divides by 10^16 without a 128-bit division. The 2^16 factor goes first as a shift, which does
// not change the floored quotient, and the 5^16 factor becomes a multiplication by RECIP.
inline u128 div_e16(u128 n, u64& rem) {
    // mulhi already drops 128 bits, so 22 more make up the 150 of RECIP. The rounding error adds
    // less than 2^-38 to the quotient, which is below 1 / 5^16 and thus cannot push it to the next
    // integer.
    u128 q = mulhi(n >> 16, RECIP) >> 22;
    rem = static_cast<u64>(n - q * E16);
    return q;
}

// Peels off up to two groups of 16 digits and leaves the head to dec_digits. The largest value has
// 39 digits, so at most 7 remain after two groups.
inline usize dec128(u128 n, u8* buf, usize end) {
    if (n == 0) {
        buf[--end] = '0';
        return end;
    }
    if (n >= E16) {
        u64 rem;
        n = div_e16(n, rem);
        // The group keeps its leading zeros because higher digits follow in front: 10^16 + 5
        // writes fifteen zeros and a '5' here, then '1' from the head.
        dec16(rem, buf, end);
        end -= 16;
        if (n >= E16) {
            n = div_e16(n, rem);
            dec16(rem, buf, end);
            end -= 16;
        }
        if (n == 0) return end;
    }
    // The narrowing is lossless, as n is below 10^16 on each path to this point.
    return dec_digits(static_cast<u64>(n), buf, end);
}

template <class U>
Str as_str(const u8* buf, usize start, usize end) {
    return Str(buf + start, end - start);
}

// Decimal Display of a magnitude with its sign flag.
// Without width or plus flag the sign joins the digits: one write.
inline bool sign_joins_digits(const Formatter& f) {
    return f.options.width == 0 && (f.options.flags & rt::SIGN_PLUS) == 0;
}

// Inlined into each entry function: one call per argument, not two.
template <class U>
[[gnu::always_inline]] inline Result display_mag(U mag, bool nonneg, Formatter& f) {
    // One byte for the sign plus the longest decimal of U, so `--start` below stays inside the
    // buffer even for the largest magnitude.
    constexpr usize N = 1 + (sizeof(U) == 1 ? 3 : sizeof(U) == 2 ? 5 : sizeof(U) == 4 ? 10 : 20);
    u8 buf[N];
    usize start = dec_digits(mag, buf, N);
    if (sign_joins_digits(f)) {
        if (!nonneg) buf[--start] = '-';
        return f.write_str(Str(buf + start, N - start));
    }
    return f.pad_integral(nonneg, Str(), Str(buf + start, N - start));
}

[[gnu::always_inline]] inline Result display_mag128(u128 mag, bool nonneg, Formatter& f) {
    // 39 digits at most, plus the sign.
    u8 buf[40];
    usize start = dec128(mag, buf, 40);
    if (sign_joins_digits(f)) {
        if (!nonneg) buf[--start] = '-';
        return f.write_str(Str(buf + start, 40 - start));
    }
    return f.pad_integral(nonneg, Str(), Str(buf + start, 40 - start));
}

// Radix digits without a loop over the digits: each step turns one chunk of
// the value (64 bits in hexadecimal, 24 in octal, 8 in binary) into its
// characters, branch-free, and stores them at their final place; the digit
// count comes from the bit width.
template <unsigned BITS>
inline constexpr unsigned CHUNK_BITS = BITS == 4   ? 64
                                       : BITS == 3 ? 24
                                                   : 8;
// Each chunk holds a whole number of digits (64 / 4, 24 / 3, 8 / 1), so no digit straddles two
// chunks.
template <unsigned BITS>
inline constexpr unsigned CHUNK_CHARS = BITS == 4 ? 16 : 8;

// Bytes in memory order, most significant first.
inline u64 big_endian(u64 x) {
    if constexpr (::std::endian::native == ::std::endian::little) return __builtin_bswap64(x);
    return x;
}

typedef u8 Bytes16 __attribute__((vector_size(16)));
typedef i8 SBytes16 __attribute__((vector_size(16)));
typedef u64 Words2 __attribute__((vector_size(16)));
inline Bytes16 splat(u8 b) { return Bytes16{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b}; }

// Sixteen digits with leading zeros: the nibbles of each byte are split and
// interleaved, and those from 10 up get the gap from '9' + 1 to the letters.
inline void hex16(u64 v, bool upper, u8* out) {
    // The digits come from the first eight bytes only; the second word is filler.
    Bytes16 x = reinterpret_cast<Bytes16>(Words2{big_endian(v), 0});
    Bytes16 hi = x >> splat(4), lo = x & splat(15);
    Bytes16 nib =
        __builtin_shufflevector(hi, lo, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    // A signed comparison is one instruction on every target; nibbles are below 16.
    SBytes16 over9 = reinterpret_cast<SBytes16>(nib) > reinterpret_cast<SBytes16>(splat(9));
    // The comparison yields all ones or zero per byte, so the mask adds the gap only to nibbles
    // above 9: 10 + '0' + 39 is 'a', and with 7 it is 'A'.
    Bytes16 letters = reinterpret_cast<Bytes16>(over9) & splat(upper ? 7 : 39);
    Bytes16 chars = nib + splat('0') + letters;
    __builtin_memcpy(out, &chars, 16);
}

// Eight octal digits of 24 bits: each digit spread to its own byte.
inline void oct8(u64 x, u8* out) {
    // Halves the groups three times: 12 bits per 32-bit lane, 6 per 16-bit lane, then 3 per byte.
    // The lowest digit ends in the lowest byte, so 017 becomes 0x0107 and big_endian puts the '1'
    // before the '7'.
    x = (x & 0xFFFull) | ((x & 0xFFF000ull) << 20);
    x = (x & 0x0000'003F'0000'003Full) | ((x & 0x0000'0FC0'0000'0FC0ull) << 10);
    x = (x & 0x0007'0007'0007'0007ull) | ((x & 0x0038'0038'0038'0038ull) << 5);
    x = big_endian(x + 0x3030'3030'3030'3030ull);
    __builtin_memcpy(out, &x, 8);
}

// Eight binary digits of a byte: byte k keeps bit k of the replicated byte,
// then becomes 0 or 1.
inline void bin8(u64 x, u8* out) {
    x = (x * 0x0101'0101'0101'0101ull) & 0x8040'2010'0804'0201ull;
    // Adding 0x7F sets the top bit of a byte exactly when the byte is nonzero, and even 0x80 +
    // 0x7F does not carry into its neighbour.
    x = ((x + 0x7F7F'7F7F'7F7F'7F7Full) >> 7) & 0x0101'0101'0101'0101ull;
    x = big_endian(x + 0x3030'3030'3030'3030ull);
    __builtin_memcpy(out, &x, 8);
}

template <class U>
inline unsigned bit_width(U v) {
    if constexpr (sizeof(U) == 16) {
        u64 hi = static_cast<u64>(v >> 64);
        return hi != 0 ? 128 - static_cast<unsigned>(__builtin_clzll(hi))
                       : static_cast<unsigned>(::std::bit_width(static_cast<u64>(v)));
    } else {
        return static_cast<unsigned>(::std::bit_width(static_cast<u64>(v)));
    }
}

// Binary, octal and hexadecimal (`upper` picks the letters); at least one digit.
template <class U, unsigned BITS>
Result radix(U v, bool upper, Str prefix, Formatter& f) {
    constexpr unsigned CHUNK = CHUNK_BITS<BITS>;
    // Rounded up, so the top chunk may be partly empty: 64 bits in octal take three chunks and 24
    // characters, of which at most 22 are shown. The shift by c * CHUNK stays below the width of
    // U.
    constexpr usize CHUNKS = (sizeof(U) * 8 + CHUNK - 1) / CHUNK;
    constexpr usize N = CHUNKS * CHUNK_CHARS<BITS>;
    u8 buf[N];
    for (usize c = 0; c < CHUNKS; ++c) {
        // Chunk 0 is the least significant and goes to the end of the buffer.
        u8* at = buf + N - CHUNK_CHARS<BITS> * (c + 1);
        if constexpr (BITS == 4) {
            hex16(static_cast<u64>(v >> (c * CHUNK)), upper, at);
        } else {
            // Hexadecimal stays out of this branch because its 64-bit chunk would make the mask
            // shift by the full word width, which is undefined.
            u64 chunk = static_cast<u64>(v >> (c * CHUNK)) & ((u64{1} << CHUNK) - 1);
            if constexpr (BITS == 3)
                oct8(chunk, at);
            else
                bin8(chunk, at);
        }
    }
    // v | 1 gives 0 its one digit.
    usize digits = (bit_width(static_cast<U>(v | 1)) + BITS - 1) / BITS;
    return f.pad_integral(true, prefix, Str(buf + N - digits, digits));
}

template <class U>
Result exp_impl(U n, bool nonneg, bool upper, Formatter& f) {
    // Digit count minus one.
    usize d = 0;
    for (U t = n; t >= 10; t /= 10) ++d;
    usize exponent = d;
    usize frac = d;   // fraction digits shown
    usize added = 0;  // zeros added after them
    // An explicit precision either rounds digits away or appends zeros; without one, trailing
    // zeros are dropped.
    if (f.has_precision()) {
        usize p = f.precision();
        if (p < d) {
            usize k = d - p;
            // Neither pow nor limit can overflow: both are at most 10^d, which does not exceed n.
            U pow = 1;
            for (usize i = 0; i < k; ++i) pow *= 10;
            U q = n / pow, r = n % pow, half = pow / 2;
            // Ties go to the even digit. With precision 1, 125 gives q = 12 and stays 1.2e2, while
            // 135 gives q = 13 and becomes 1.4e2.
            if (r > half || (r == half && (q & 1) != 0)) ++q;
            // Rounding up may add a digit (9.99 -> 10.0).
            U limit = 1;
            for (usize i = 0; i < p + 1; ++i) limit *= 10;
            // 999 with precision 1 rounds q from 99 to 100, reaching the limit; q becomes 10 and
            // the exponent 3, shown as 1.0e3.
            if (q >= limit) {
                ++exponent;
                q /= 10;
            }
            n = q;
            frac = p;
        } else {
            added = p - d;
        }
    } else {
        // 1200 becomes 12 with one fraction digit, shown as 1.2e3. The test on frac also ends the
        // loop for n = 0, where n % 10 stays 0.
        while (frac > 0 && n % 10 == 0) {
            n /= 10;
            --frac;
        }
    }
    // Mantissa digits, point, letter and exponent.
    constexpr usize N = sizeof(U) == 16 ? 44 : 24;
    u8 buf[N];
    usize len = 0;
    u8 digits[40];
    usize start;
    if constexpr (sizeof(U) == 16) {
        start = dec128(n, digits, 40);
    } else {
        start = dec_digits(static_cast<u64>(n), digits, 40);
    }
    buf[len++] = digits[start];
    if (frac > 0 || added > 0) buf[len++] = '.';
    for (usize i = start + 1; i < 40; ++i) buf[len++] = digits[i];
    const usize mantissa_len = len;
    buf[len++] = upper ? 'E' : 'e';
    if (exponent >= 10) buf[len++] = static_cast<u8>('0' + exponent / 10);
    buf[len++] = static_cast<u8>('0' + exponent % 10);
    if (added == 0) return f.pad_integral(nonneg, Str(""), Str(buf, len));
    // The added zeros belong between mantissa and exponent, and are passed as a count so that a
    // large precision needs no larger buffer: 12 with precision 3 is "1.2", two zeros, "e1".
    const numfmt::Part parts[3] = {
        numfmt::Part::copy(Str(buf, mantissa_len)),
        numfmt::Part::zero(added),
        numfmt::Part::copy(Str(buf + mantissa_len, len - mantissa_len)),
    };
    Str sign = !nonneg ? Str("-") : f.sign_plus() ? Str("+") : Str("");
    return f.pad_formatted_parts(numfmt::Formatted{sign, {parts, 3}});
}

}  // namespace

namespace num {

// The narrow types widen to 32 bits and share one instantiation. `end` must leave room for the
// longest value, as nothing here checks it: 3 bytes for u8, 5, 10 and 20 for the next widths, 39
// for u128.
Str fmt_u8(u8 n, u8* buf, usize end) { return as_str<u8>(buf, dec_digits<u32>(n, buf, end), end); }
Str fmt_u16(u16 n, u8* buf, usize end) {
    return as_str<u16>(buf, dec_digits<u32>(n, buf, end), end);
}
Str fmt_u32(u32 n, u8* buf, usize end) {
    return as_str<u32>(buf, dec_digits<u32>(n, buf, end), end);
}
Str fmt_u64(u64 n, u8* buf, usize end) {
    return as_str<u64>(buf, dec_digits<u64>(n, buf, end), end);
}
Str fmt_u128(u128 n, u8* buf, usize end) { return as_str<u128>(buf, dec128(n, buf, end), end); }

Str format_into(u64 v, u8 (&buf)[FORMAT_BUF]) {
    usize s = dec_digits(v, buf, FORMAT_BUF);
    return Str(buf + s, FORMAT_BUF - s);
}
Str format_into(i64 v, u8 (&buf)[FORMAT_BUF]) {
    // Negating after the conversion to unsigned keeps the minimum defined: -2^63 yields 2^63,
    // which i64 itself cannot hold.
    u64 mag = v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
    usize s = dec_digits(mag, buf, FORMAT_BUF);
    if (v < 0) buf[--s] = '-';
    return Str(buf + s, FORMAT_BUF - s);
}
Str format_into(u128 v, u8 (&buf)[FORMAT_BUF]) {
    usize s = dec128(v, buf, FORMAT_BUF);
    return Str(buf + s, FORMAT_BUF - s);
}
Str format_into(i128 v, u8 (&buf)[FORMAT_BUF]) {
    u128 mag = v < 0 ? 0 - static_cast<u128>(v) : static_cast<u128>(v);
    usize s = dec128(mag, buf, FORMAT_BUF);
    // The minimum of i128 has 39 digits, so its sign takes the very first byte of the 40.
    if (v < 0) buf[--s] = '-';
    return Str(buf + s, FORMAT_BUF - s);
}

Result exp_u64(u64 n, bool nonneg, bool upper, Formatter& f) {
    return exp_impl<u64>(n, nonneg, upper, f);
}
Result exp_u128(u128 n, bool nonneg, bool upper, Formatter& f) {
    return exp_impl<u128>(n, nonneg, upper, f);
}

}  // namespace num

namespace {

// Every trait of one integer type. Signed values use the magnitude in
// unsigned arithmetic (so the minimum works); the radix forms show the two's
// complement at the type's own width.
template <class T>
struct Int {
    using U = UnsignedOf<T>;
    static constexpr bool SIGNED = IS_SIGNED_INT<T>;

    // The outer cast matters for narrow types, whose subtraction is done in int: for i8 -128 it
    // computes 0 - 128 and cuts that back to 128.
    static U mag(T v) {
        if constexpr (SIGNED)
            return v < 0 ? static_cast<U>(0 - static_cast<U>(v)) : static_cast<U>(v);
        return static_cast<U>(v);
    }
    static Result display(T v, Formatter& f) {
        if constexpr (sizeof(T) == 16)
            return display_mag128(mag(v), v >= 0, f);
        else if constexpr (sizeof(T) == 8)
            return display_mag<u64>(mag(v), v >= 0, f);
        else
            return display_mag<u32>(mag(v), v >= 0, f);
    }
    static Result lower_hex(T v, Formatter& f) {
        // Converting to U of the same width first prevents sign extension, so i8 -1 shows as ff.
        return radix<U, 4>(static_cast<U>(v), false, "0x", f);
    }
    static Result upper_hex(T v, Formatter& f) {
        return radix<U, 4>(static_cast<U>(v), true, "0x", f);
    }
    static Result octal(T v, Formatter& f) {
        return radix<U, 3>(static_cast<U>(v), false, "0o", f);
    }
    static Result binary(T v, Formatter& f) {
        return radix<U, 1>(static_cast<U>(v), false, "0b", f);
    }
    static Result exp(T v, bool upper, Formatter& f) {
        if constexpr (sizeof(T) == 16)
            return exp_impl<u128>(mag(v), v >= 0, upper, f);
        else
            return exp_impl<u64>(mag(v), v >= 0, upper, f);
    }
    static Result debug(T v, Formatter& f) {
        // The hexadecimal debug flags take precedence over decimal, and the lower-case one wins if
        // both are set.
        if (f.debug_lower_hex()) return lower_hex(v, f);
        if (f.debug_upper_hex()) return upper_hex(v, f);
        return display(v, f);
    }
    template <rt::Trait K>
    static Result by_trait(T v, Formatter& f) {
        // K is a constant, so just the matching call remains in each instantiation.
        if constexpr (K == rt::Trait::Display) return display(v, f);
        if constexpr (K == rt::Trait::Debug) return debug(v, f);
        if constexpr (K == rt::Trait::LowerHex) return lower_hex(v, f);
        if constexpr (K == rt::Trait::UpperHex) return upper_hex(v, f);
        if constexpr (K == rt::Trait::Octal) return octal(v, f);
        if constexpr (K == rt::Trait::Binary) return binary(v, f);
        if constexpr (K == rt::Trait::LowerExp) return exp(v, false, f);
        if constexpr (K == rt::Trait::UpperExp) return exp(v, true, f);
    }
};

}  // namespace

namespace num {
// Type-erased form: v must point to a live T, because the cast has no way to check the type.
template <class T, rt::Trait K>
Result entry(const void* v, Formatter& f) {
    return Int<T>::template by_trait<K>(*static_cast<const T*>(v), f);
}
}  // namespace num

// The explicit instantiations are required: the body of `entry` is visible only here, while the
// header's `Direct` takes its address from other translation units.
#define ZELK_FMT_INT(T)                                                          \
    Result fmt_display(T v, Formatter& f) { return Int<T>::display(v, f); }      \
    Result fmt_debug(T v, Formatter& f) { return Int<T>::debug(v, f); }          \
    Result fmt_lower_hex(T v, Formatter& f) { return Int<T>::lower_hex(v, f); }  \
    Result fmt_upper_hex(T v, Formatter& f) { return Int<T>::upper_hex(v, f); }  \
    Result fmt_octal(T v, Formatter& f) { return Int<T>::octal(v, f); }          \
    Result fmt_binary(T v, Formatter& f) { return Int<T>::binary(v, f); }        \
    Result fmt_lower_exp(T v, Formatter& f) { return Int<T>::exp(v, false, f); } \
    Result fmt_upper_exp(T v, Formatter& f) { return Int<T>::exp(v, true, f); }  \
    template Result num::entry<T, rt::Trait::Display>(const void*, Formatter&);  \
    template Result num::entry<T, rt::Trait::Debug>(const void*, Formatter&);    \
    template Result num::entry<T, rt::Trait::LowerHex>(const void*, Formatter&); \
    template Result num::entry<T, rt::Trait::UpperHex>(const void*, Formatter&); \
    template Result num::entry<T, rt::Trait::Octal>(const void*, Formatter&);    \
    template Result num::entry<T, rt::Trait::Binary>(const void*, Formatter&);   \
    template Result num::entry<T, rt::Trait::LowerExp>(const void*, Formatter&); \
    template Result num::entry<T, rt::Trait::UpperExp>(const void*, Formatter&);

// This list must cover the types declared in the header; one left out would surface as an
// undefined symbol at link time.
ZELK_FMT_INT(u8)
ZELK_FMT_INT(u16)
ZELK_FMT_INT(u32)
ZELK_FMT_INT(u64)
ZELK_FMT_INT(u128)
ZELK_FMT_INT(i8)
ZELK_FMT_INT(i16)
ZELK_FMT_INT(i32)
ZELK_FMT_INT(i64)
ZELK_FMT_INT(i128)

#undef ZELK_FMT_INT

}  // namespace zelk::core::fmt
