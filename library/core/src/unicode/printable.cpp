#include "core/src/unicode/printable.hpp"

#include "core/src/unicode/printable_tables.hpp"

namespace zelk::core::unicode::printable {

namespace {

template <usize NU, usize NL, usize NN, usize NS>
bool check(u16 x, const u8 (&upper)[NU], const u8 (&lower)[NL], const u8 (&normal)[NN],
           const u32 (&skip)[NS]) {
    u8 hi = static_cast<u8>(x >> 8), lo = static_cast<u8>(x);
    usize off = 0;
    for (usize i = 0; i < NU; i += 2) {
        u8 h = upper[i], n = upper[i + 1];
        if (h > hi) break;
        if (h == hi) {
            for (usize k = off; k < off + n; ++k)
                if (lower[k] == lo) return false;
        }
        off += n;
    }
    // Start the run walk at the last checkpoint at or below x: the same
    // answer as walking from the start, with a few runs to add up.
    i32 rest = x;
    bool printable = true;
    usize i = 0;
    for (usize k = 0; k < NS && (skip[k] & 0xFFFF) <= x; ++k) {
        rest = x - static_cast<i32>(skip[k] & 0xFFFF);
        i = (skip[k] >> 16) & 0xFFF;
        printable = (skip[k] >> 31) != 0;
    }
    while (i < NN) {
        i32 v = normal[i++];
        // Bit 7 marks a 15-bit length spread over two bytes.
        if ((v & 0x80) != 0 && i < NN) v = ((v & 0x7F) << 8) | normal[i++];
        rest -= v;
        if (rest < 0) break;
        printable = !printable;
    }
    return printable;
}

}  // namespace

bool is_printable(char32_t c) {
    u32 x = static_cast<u32>(c);
    if (x < 0x20) return false;
    if (x < 0x7F) return true;
    if (x < 0x10000)
        return check(static_cast<u16>(x), SINGLETONS0U, SINGLETONS0L, NORMAL0, NORMAL0_SKIP);
    if (x < 0x20000)
        return check(static_cast<u16>(x), SINGLETONS1U, SINGLETONS1L, NORMAL1, NORMAL1_SKIP);
    // Above plane 1 only these ranges are unassigned, tags or private use.
    if (x >= 0x2A6E0 && x < 0x2A700) return false;
    if (x >= 0x2B81E && x < 0x2B820) return false;
    if (x >= 0x2CEAE && x < 0x2CEB0) return false;
    if (x >= 0x2EBE1 && x < 0x2EBF0) return false;
    if (x >= 0x2EE5E && x < 0x2F800) return false;
    if (x >= 0x2FA1E && x < 0x30000) return false;
    if (x >= 0x3134B && x < 0x31350) return false;
    if (x >= 0x3347A && x < 0xE0100) return false;
    if (x >= 0xE01F0 && x < 0x110000) return false;
    return true;
}

}  // namespace zelk::core::unicode::printable
