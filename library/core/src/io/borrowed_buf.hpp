// A borrowed byte area that is filled from the front: capacity, `filled`
// (bytes holding data) and `init` (bytes known to be initialised), with
// filled <= init <= capacity. Readers write only into the unfilled tail.
#pragma once

#include "core/src/fmt/mod.hpp"

namespace zelk::core::io::borrowed_buf {

struct BorrowedBuf {
    u8* buf = nullptr;
    usize capacity = 0;
    usize filled = 0;
    usize init = 0;

    static BorrowedBuf from(Slice<u8> s) { return BorrowedBuf{s.ptr, s.len, 0, s.len}; }
    // Memory that nobody has written yet.
    static BorrowedBuf uninit(u8* p, usize n) { return BorrowedBuf{p, n, 0, 0}; }

    usize len() const { return filled; }
    usize remaining() const { return capacity - filled; }
    u8* unfilled_ptr() const { return buf + filled; }
    Slice<const u8> filled_bytes() const { return {buf, filled}; }
    // The reader wrote `n` more bytes at the unfilled tail.
    void advance(usize n) {
        filled += n;
        if (init < filled) init = filled;
    }
    void clear() { filled = 0; }
};

// BorrowedBuf { init: .., filled: .., capacity: .. }.
ZELK_EXPORT fmt::Result fmt_debug(const BorrowedBuf& b, fmt::Formatter& f);

}  // namespace zelk::core::io::borrowed_buf

namespace zelk::core::io {
using borrowed_buf::BorrowedBuf;
}  // namespace zelk::core::io
