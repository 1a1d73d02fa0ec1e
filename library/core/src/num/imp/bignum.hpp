// Fixed-size unsigned big integers for the exact float conversions: at most
// N limbs of type D, least significant first. Growth beyond N limbs panics.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::core::num::imp::bignum {

namespace detail {
[[noreturn]] ZELK_EXPORT ZELK_COLD void index_out_of_bounds(usize index, usize len);
[[noreturn]] ZELK_EXPORT ZELK_COLD void assert_failed(Str msg);

// Pairs a limb type with one twice as wide, which holds a limb product plus carries. `POW5_CHUNK`
// is the largest power of five that fits a limb: for u8, 5^3 = 125 fits and 5^4 = 625 does not.
template <class D>
struct Wide;
template <>
struct Wide<u8> {
    using type = u16;
    static constexpr u8 POW5_CHUNK = 125;  // 5^3
    static constexpr u32 POW5_CHUNK_EXP = 3;
};
template <>
struct Wide<u32> {
    using type = u64;
    static constexpr u32 POW5_CHUNK = 1220703125;  // 5^13
    static constexpr u32 POW5_CHUNK_EXP = 13;
};
}  // namespace detail

// `size_` stays between 1 and N. It is an upper bound, not the exact length: subtraction and
// division can leave zero limbs at the top. Because the limbs past `size_` are zero, `add`, `sub`
// and `compare` may read both operands up to the larger size.
template <class D, usize N>
class BigN {
public:
    using Digit = D;
    using Wide = typename detail::Wide<D>::type;
    static constexpr u32 DIGIT_BITS = sizeof(D) * 8;
    static constexpr usize LIMBS = N;

    static BigN from_small(D v) {
        BigN b;
        b.base_[0] = v;
        b.size_ = 1;
        return b;
    }
    // Splits `v` from the low end: with u8 limbs 0x1234 becomes {0x34, 0x12}. Panics when `v`
    // needs more than N limbs.
    static BigN from_u64(u64 v) {
        BigN b;
        usize sz = 0;
        while (v > 0) {
            if (sz >= N) detail::index_out_of_bounds(sz, N);
            b.base_[sz++] = static_cast<D>(v);
            v >>= DIGIT_BITS;
        }
        // Zero never enters the loop but still counts as one limb.
        b.size_ = sz == 0 ? 1 : sz;
        return b;
    }

    // The limbs in use (at least one).
    Slice<const D> digits() const { return Slice<const D>{base_, size_}; }
    usize size() const { return size_; }
    const D* base() const { return base_; }

    // `i` must be below N * DIGIT_BITS, as nothing checks it; bits past the limbs in use read as
    // 0.
    bool get_bit(usize i) const { return (base_[i / DIGIT_BITS] >> (i % DIGIT_BITS)) & 1; }
    bool is_zero() const {
        for (usize i = 0; i < size_; ++i)
            if (base_[i] != 0) return false;
        return true;
    }
    // The number of significant bits; 0 for zero.
    usize bit_length() const {
        usize i = size_;
        while (i > 0 && base_[i - 1] == 0) --i;
        if (i == 0) return 0;
        // The limb is widened to 64 bits for the count, and it is non-zero here, which
        // `__builtin_clzll` requires. With u8 limbs {0, 3}: 8 + (64 - 62) = 10 bits.
        return (i - 1) * DIGIT_BITS + (64 - __builtin_clzll(base_[i - 1]));
    }

    BigN& add(const BigN& other) {
        usize sz = size_ > other.size_ ? size_ : other.size_;
        bool carry = false;
        for (usize i = 0; i < sz; ++i) {
            Wide s = static_cast<Wide>(base_[i]) + other.base_[i] + (carry ? 1 : 0);
            base_[i] = static_cast<D>(s);
            carry = (s >> DIGIT_BITS) != 0;
        }
        // The sum of two equally long numbers is at most one limb longer, and that limb is 1.
        if (carry) {
            if (sz >= N) detail::index_out_of_bounds(sz, N);
            base_[sz++] = 1;
        }
        size_ = sz;
        return *this;
    }
    BigN& add_small(D v) {
        Wide s = static_cast<Wide>(base_[0]) + v;
        base_[0] = static_cast<D>(s);
        usize i = 1;
        bool carry = (s >> DIGIT_BITS) != 0;
        // The carry can run through full limbs and past `size_` into a zero limb: u8 limbs {255,
        // 255} plus 1 give {0, 0, 1}, and `size_` becomes 3.
        while (carry) {
            if (i >= N) detail::index_out_of_bounds(i, N);
            Wide t = static_cast<Wide>(base_[i]) + 1;
            base_[i] = static_cast<D>(t);
            carry = (t >> DIGIT_BITS) != 0;
            ++i;
        }
        if (i > size_) size_ = i;
        return *this;
    }
    // Requires other <= self.
    BigN& sub(const BigN& other) {
        usize sz = size_ > other.size_ ? size_ : other.size_;
        // Starts true to supply the +1 of the two's complement. In u8, 5 - 3 is 5 + 252 + 1 = 258:
        // limb 2 with a carry, so no borrow. 3 - 5 is 3 + 250 + 1 = 254: no carry, which ends in
        // the panic below.
        bool noborrow = true;
        for (usize i = 0; i < sz; ++i) {
            // self + !other + carry, the two's complement subtraction.
            Wide s =
                static_cast<Wide>(base_[i]) + static_cast<D>(~other.base_[i]) + (noborrow ? 1 : 0);
            base_[i] = static_cast<D>(s);
            noborrow = (s >> DIGIT_BITS) != 0;
        }
        if (!noborrow) detail::assert_failed("assertion failed: noborrow");
        size_ = sz;
        return *this;
    }
    BigN& mul_small(D other) {
        Wide carry = 0;
        for (usize i = 0; i < size_; ++i) {
            Wide p = static_cast<Wide>(base_[i]) * other + carry;
            base_[i] = static_cast<D>(p);
            carry = p >> DIGIT_BITS;
        }
        // The carry is always below a full limb, so one more limb is enough.
        if (carry > 0) {
            if (size_ >= N) detail::index_out_of_bounds(size_, N);
            base_[size_++] = static_cast<D>(carry);
        }
        return *this;
    }
    BigN& mul_pow2(usize bits) {
        const usize digits = bits / DIGIT_BITS;
        const usize b = bits % DIGIT_BITS;
        if (digits >= N)
            detail::assert_failed(N == 40 ? Str("assertion failed: digits < 40")
                                          : Str("assertion failed: digits < 3"));
        if (size_ + digits > N) detail::index_out_of_bounds(size_ + digits - 1, N);
        // Whole limbs first.
        for (usize i = size_; i-- > 0;) base_[i + digits] = base_[i];
        for (usize i = 0; i < digits; ++i) base_[i] = 0;
        usize sz = size_ + digits;
        // Skipped for whole-limb shifts, where `DIGIT_BITS - b` would be the full limb width, an
        // undefined shift for u32.
        if (b > 0) {
            const usize last = sz;
            // Saves the bits pushed out of the top limb before the loop below overwrites it. With
            // one u8 limb 0x81 and b = 4, this is 8 and the limb becomes 0x10, together 0x810.
            const D overflow = static_cast<D>(base_[last - 1] >> (DIGIT_BITS - b));
            if (overflow > 0) {
                if (last >= N) detail::index_out_of_bounds(last, N);
                base_[last] = overflow;
                sz += 1;
            }
            // Runs from the top down, since each limb takes bits from its lower neighbour, which
            // must still be unshifted.
            for (usize i = last - 1; i > digits; --i)
                base_[i] = static_cast<D>((base_[i] << b) | (base_[i - 1] >> (DIGIT_BITS - b)));
            base_[digits] = static_cast<D>(base_[digits] << b);
        }
        size_ = sz;
        return *this;
    }
    // Multiplies by 5^e in as few limb-sized steps as it can: with u32 limbs, e = 15 takes one
    // step of 5^13 and one of 25.
    BigN& mul_pow5(usize e) {
        constexpr D CHUNK = detail::Wide<D>::POW5_CHUNK;
        constexpr usize CHUNK_EXP = detail::Wide<D>::POW5_CHUNK_EXP;
        while (e >= CHUNK_EXP) {
            mul_small(CHUNK);
            e -= CHUNK_EXP;
        }
        // Fits a limb, as `e` is now below `CHUNK_EXP`.
        D rest = 1;
        for (usize i = 0; i < e; ++i) rest = static_cast<D>(rest * 5);
        return mul_small(rest);
    }
    // Multiplies by the number whose limbs are `other` (least significant
    // first).
    BigN& mul_digits(const D* other, usize other_len) {
        // The product is built apart from `base_`, which is read throughout, so `other` may even
        // point at this number's own limbs.
        D ret[N] = {};
        auto mul_inner = [&ret](const D* aa, usize alen, const D* bb, usize blen) -> usize {
            usize retsz = 0;
            for (usize i = 0; i < alen; ++i) {
                D a = aa[i];
                if (a == 0) continue;
                usize sz = blen;
                Wide carry = 0;
                for (usize j = 0; j < blen; ++j) {
                    if (i + j >= N) index_out_of_bounds_at(i + j);
                    // Cannot overflow: for u8 the largest case is 255 * 255 + 255 + 255 = 65535,
                    // exactly the u16 maximum.
                    Wide v = static_cast<Wide>(a) * bb[j] + ret[i + j] + carry;
                    ret[i + j] = static_cast<D>(v);
                    carry = v >> DIGIT_BITS;
                }
                if (carry > 0) {
                    if (i + sz >= N) index_out_of_bounds_at(i + sz);
                    // Stores instead of adding because earlier rows end below this limb, so it is
                    // still zero.
                    ret[i + sz] = static_cast<D>(carry);
                    sz += 1;
                }
                if (retsz < i + sz) retsz = i + sz;
            }
            return retsz;
        };
        // The shorter operand is the outer loop.
        usize retsz = size_ < other_len ? mul_inner(base_, size_, other, other_len)
                                        : mul_inner(other, other_len, base_, size_);
        // Copies all N limbs, so that stale ones above the new size are cleared too.
        for (usize i = 0; i < N; ++i) base_[i] = ret[i];
        size_ = retsz == 0 ? 1 : retsz;
        return *this;
    }
    // Divides by `other`, returning the remainder.
    D div_rem_small(D other) {
        // Long division from the top limb. `borrow` stays below `other`, so each quotient digit
        // fits a limb; `other` must not be zero. With u8 limbs {0, 1}, which is 256, division by
        // 10 leaves {25, 0} and returns 6.
        Wide borrow = 0;
        for (usize i = size_; i-- > 0;) {
            Wide v = (borrow << DIGIT_BITS) | base_[i];
            base_[i] = static_cast<D>(v / other);
            borrow = v % other;
        }
        return static_cast<D>(borrow);
    }

    // -1, 0 or 1, from the most significant limb of the longer operand down.
    int compare(const BigN& other) const {
        // The shorter operand supplies zeros above its size, so leading zero limbs do not affect
        // the result.
        usize sz = size_ > other.size_ ? size_ : other.size_;
        for (usize i = sz; i-- > 0;) {
            if (base_[i] != other.base_[i]) return base_[i] < other.base_[i] ? -1 : 1;
        }
        return 0;
    }
    bool operator==(const BigN& o) const { return compare(o) == 0; }
    bool operator<(const BigN& o) const { return compare(o) < 0; }
    bool operator<=(const BigN& o) const { return compare(o) <= 0; }

    // The Debug form: the top limb in hexadecimal with "0x", each lower limb
    // as "_" and zero-padded hexadecimal digits. Writes at most
    // `debug_len()` bytes and returns the count.
    static constexpr usize DEBUG_MAX = 2 + N * (1 + sizeof(D) * 2);
    // `out` must have room for `DEBUG_MAX` bytes in the worst case, and no terminator is added.
    // With u8 limbs {2, 1} the text is "0x1_02"; zero gives "0x0".
    usize debug_write(char* out) const {
        constexpr char HEX[] = "0123456789abcdef";
        usize sz = size_;
        while (sz > 1 && base_[sz - 1] == 0) --sz;
        usize n = 0;
        out[n++] = '0';
        out[n++] = 'x';
        D top = base_[sz - 1];
        int nib = sizeof(D) * 2 - 1;
        while (nib > 0 && ((top >> (nib * 4)) & 0xf) == 0) --nib;
        for (; nib >= 0; --nib) out[n++] = HEX[(top >> (nib * 4)) & 0xf];
        // Lower limbs keep their leading zeros, or the digits would no longer line up with their
        // place value.
        for (usize i = sz - 1; i-- > 0;) {
            out[n++] = '_';
            for (int k = sizeof(D) * 2 - 1; k >= 0; --k)
                out[n++] = HEX[(base_[i] >> (k * 4)) & 0xf];
        }
        return n;
    }

private:
    [[noreturn]] static void index_out_of_bounds_at(usize i) { detail::index_out_of_bounds(i, N); }

    // One zero limb, so a default-constructed number is a valid zero.
    usize size_ = 1;
    // Limbs at and above `size_` are zero.
    D base_[N] = {};
};

using Big32x40 = BigN<u32, 40>;

namespace tests {
using Big8x3 = BigN<u8, 3>;
}

}  // namespace zelk::core::num::imp::bignum
