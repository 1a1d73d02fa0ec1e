/*
 * Measures the pieces of a formatted number and writes them back to back into the caller's buffer.
 * `Formatted::write` copies the sign, then offers each part the room still left, so a part that
 * does not fit ends the whole write.
 */
#include "core/src/num/fmt.hpp"

namespace zelk::core::num::fmt {

Option<usize> Part::write(Slice<u8> out) const {
    const usize n = len();
    if (out.len < n) return None;
    switch (kind) {
        case Zero:
            for (usize i = 0; i < n; ++i) out.ptr[i] = '0';
            break;
        case Num: {
            u16 v = num;
            // Fills from the last digit back, since `% 10` yields the lowest first: 205 puts '5',
            // '0', '2' at 2, 1, 0.
            for (usize i = n; i-- > 0;) {
                out.ptr[i] = static_cast<u8>('0' + v % 10);
                v = static_cast<u16>(v / 10);
            }
            break;
        }
        case Copy:
            if (n != 0) __builtin_memcpy(out.ptr, bytes.ptr, n);
            break;
    }
    return n;
}

usize Formatted::len() const {
    usize n = sign.len;
    for (const Part& p : parts) {
        const usize l = p.len();
        // A wrapped unsigned sum is smaller than `n`.
        n = n + l < n ? ~usize{0} : n + l;
    }
    return n;
}

Option<usize> Formatted::write(Slice<u8> out) const {
    if (out.len < sign.len) return None;
    if (sign.len != 0) __builtin_memcpy(out.ptr, sign.ptr, sign.len);
    usize written = sign.len;
    for (const Part& p : parts) {
        Option<usize> n = p.write(Slice<u8>{out.ptr + written, out.len - written});
        // The sign and earlier parts are already in `out` by now, unlike a failed `Part::write`.
        if (n.is_none()) return None;
        written += *n;
    }
    return written;
}

}  // namespace zelk::core::num::fmt
