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
    u64 read_uleb128() { return read_leb128().value; }
    i64 read_sleb128() {
        Leb r = read_leb128();
        // Sign-extend from the last group when fewer than 64 bits were read.
        if (r.bits < 64 && (r.last & 0x40) != 0) r.value |= ~u64{0} << r.bits;
        return static_cast<i64>(r.value);
    }

    const u8* ptr;

private:
    struct Leb {
        u64 value;
        unsigned bits;
        u8 last;
    };
    // Seven bits a byte, least significant group first.
    Leb read_leb128() {
        Leb r{0, 0, 0};
        do {
            r.last = read<u8>();
            if (r.bits < 64) r.value |= static_cast<u64>(r.last & 0x7F) << r.bits;
            r.bits += 7;
        } while ((r.last & 0x80) != 0);
        return r;
    }
};

}  // namespace zelk::std::sys::personality::dwarf
