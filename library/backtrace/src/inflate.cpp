#include "backtrace/src/inflate.hpp"

#include <zlib.h>

namespace zelk::backtrace::inflate {

bool decompress_zlib(Bytes in, Slice<u8> out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    bool ok = true;
    // zlib counts in 32-bit units: feed and drain in pieces.
    const u8* src = in.ptr;
    usize src_left = in.len;
    u8* dst = out.ptr;
    usize dst_left = out.len;
    int r = Z_OK;
    while (r == Z_OK) {
        constexpr usize CHUNK = 1u << 30;
        if (z.avail_in == 0 && src_left > 0) {
            z.next_in = const_cast<Bytef*>(src);
            z.avail_in = static_cast<uInt>(src_left < CHUNK ? src_left : CHUNK);
            src += z.avail_in;
            src_left -= z.avail_in;
        }
        if (z.avail_out == 0 && dst_left > 0) {
            z.next_out = dst;
            z.avail_out = static_cast<uInt>(dst_left < CHUNK ? dst_left : CHUNK);
            dst += z.avail_out;
            dst_left -= z.avail_out;
        }
        if (z.avail_out == 0) break;  // full before the stream ended
        r = ::inflate(&z, Z_NO_FLUSH);
    }
    ok = r == Z_STREAM_END && z.avail_in == 0 && src_left == 0 && z.avail_out == 0 && dst_left == 0;
    inflateEnd(&z);
    return ok;
}

}  // namespace zelk::backtrace::inflate
