// A forward reader over DWARF-encoded bytes: unaligned fixed-width values and
// LEB128 numbers.
#pragma once

#include "core/src/prelude.hpp"

namespace zelk::std::sys::personality::dwarf {

class DwarfReader {
public:
    explicit DwarfReader(const u8* p) : ptr(p) {}

    template <class T>
    T read() {
        T v;
        __builtin_memcpy(&v, ptr, sizeof v);
        ptr += sizeof v;
        return v;
    }
    u64 read_uleb128() {
        u64 result = 0;
        unsigned shift = 0;
        u8 byte;
        do {
            byte = read<u8>();
            if (shift < 64) result |= static_cast<u64>(byte & 0x7F) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        return result;
    }
    i64 read_sleb128() {
        u64 result = 0;
        unsigned shift = 0;
        u8 byte;
        do {
            byte = read<u8>();
            if (shift < 64) result |= static_cast<u64>(byte & 0x7F) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        if (shift < 64 && (byte & 0x40) != 0) result |= ~u64{0} << shift;
        return static_cast<i64>(result);
    }

    const u8* ptr;
};

}  // namespace zelk::std::sys::personality::dwarf
