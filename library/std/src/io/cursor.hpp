// `Cursor` over a fixed, mutable byte area: writes go at the position and
// stop at the end of the area.
#pragma once

#include "std/src/io/mod.hpp"

namespace zelk::std::io::cursor {

class Cursor {
public:
    explicit Cursor(Slice<u8> area) : area_(area) {}
    u64 position() const { return pos_; }
    void set_position(u64 p) { pos_ = p; }
    Slice<u8> get_ref() const { return area_; }

    // Copies as much as fits from the position on; 0 once the area is full.
    Result<usize> write(Slice<const u8> data) {
        usize at = pos_ < area_.len ? static_cast<usize>(pos_) : area_.len;
        usize n = area_.len - at < data.len ? area_.len - at : data.len;
        if (n != 0) __builtin_memcpy(area_.ptr + at, data.ptr, n);
        pos_ = at + n;
        return Ok(n);
    }
    // Keeps what fits; WriteZero "failed to write whole buffer" if not all.
    Result<void> write_all(Slice<const u8> data) {
        auto r = write(data);
        if (r.value() < data.len)
            return Err(Error::from_static_message(error::const_error::WRITE_ALL_EOF));
        return Ok();
    }
    Result<void> flush() { return Ok(); }

    Result<usize> read(Slice<u8> dst) {
        usize at = pos_ < area_.len ? static_cast<usize>(pos_) : area_.len;
        usize n = area_.len - at < dst.len ? area_.len - at : dst.len;
        if (n != 0) __builtin_memcpy(dst.ptr, area_.ptr + at, n);
        pos_ = at + n;
        return Ok(n);
    }

private:
    Slice<u8> area_;
    u64 pos_ = 0;
};

}  // namespace zelk::std::io::cursor

namespace zelk::std::io {
using cursor::Cursor;
}  // namespace zelk::std::io
