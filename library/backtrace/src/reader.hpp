// A bounds-checked cursor over bytes of a file that may be corrupt: every
// read past the end yields zero and marks the reader failed, so parsers check
// once after a group of reads instead of at every field.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::backtrace {

using Bytes = Slice<const u8>;

inline Bytes subslice(Bytes b, u64 offset, u64 len) {
    if (offset > b.len || len > b.len - offset) return Bytes{};
    return Bytes{b.ptr + offset, static_cast<usize>(len)};
}
inline bool fits(Bytes b, u64 offset, u64 len) { return offset <= b.len && len <= b.len - offset; }

// Little-endian loads; both targets are little-endian.
template <class T>
T load(const u8* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

class Reader {
public:
    Reader() = default;
    explicit Reader(Bytes b, usize pos = 0) : b_(b), pos_(pos) {
        if (pos > b.len) fail();
    }

    bool failed() const { return failed_; }
    bool at_end() const { return pos_ >= b_.len; }
    usize pos() const { return pos_; }
    usize remaining() const { return b_.len - pos_; }
    Bytes bytes() const { return b_; }
    void fail() {
        failed_ = true;
        pos_ = b_.len;
    }
    void seek(u64 pos) {
        if (pos > b_.len)
            fail();
        else
            pos_ = static_cast<usize>(pos);
    }
    void skip(u64 n) {
        if (n > remaining())
            fail();
        else
            pos_ += static_cast<usize>(n);
    }

    template <class T>
    T read() {
        if (sizeof(T) > remaining()) {
            fail();
            return T{};
        }
        T v = load<T>(b_.ptr + pos_);
        pos_ += sizeof(T);
        return v;
    }
    u8 u8_() { return read<u8>(); }
    u16 u16_() { return read<u16>(); }
    u32 u32_() { return read<u32>(); }
    u64 u64_() { return read<u64>(); }
    // An unsigned value of 1, 2, 4 or 8 bytes.
    u64 sized(usize n) {
        switch (n) {
            case 1:
                return u8_();
            case 2:
                return u16_();
            case 4:
                return u32_();
            case 8:
                return u64_();
            default:
                fail();
                return 0;
        }
    }
    u64 uleb() {
        u64 v = 0;
        for (u32 shift = 0;; shift += 7) {
            u8 b = u8_();
            if (failed_) return 0;
            if (shift < 64) v |= static_cast<u64>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v;
        }
    }
    i64 sleb() {
        u64 v = 0;
        u32 shift = 0;
        u8 b;
        do {
            b = u8_();
            if (failed_) return 0;
            if (shift < 64) v |= static_cast<u64>(b & 0x7F) << shift;
            shift += 7;
        } while ((b & 0x80) != 0);
        if (shift < 64 && (b & 0x40) != 0) v |= ~u64{0} << shift;
        return static_cast<i64>(v);
    }
    // n bytes, or empty and failed.
    Bytes take(u64 n) {
        if (n > remaining()) {
            fail();
            return Bytes{};
        }
        Bytes r{b_.ptr + pos_, static_cast<usize>(n)};
        pos_ += static_cast<usize>(n);
        return r;
    }
    // A NUL-terminated string without its NUL.
    Bytes cstr() {
        usize start = pos_;
        while (pos_ < b_.len && b_.ptr[pos_] != 0) ++pos_;
        if (pos_ == b_.len) {
            fail();
            return Bytes{};
        }
        return Bytes{b_.ptr + start, pos_++ - start};
    }

private:
    Bytes b_;
    usize pos_ = 0;
    bool failed_ = false;
};

// The NUL-terminated string at `offset` of a string section.
inline Bytes cstr_at(Bytes section, u64 offset) {
    Reader r(section);
    r.seek(offset);
    Bytes s = r.cstr();
    return r.failed() ? Bytes{} : s;
}

}  // namespace zelk::backtrace
