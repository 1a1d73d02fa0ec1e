#include "core/src/str/lossy.hpp"

#include "core/src/str/validations.hpp"

namespace zelk::core::str::lossy {

using validations::is_cont_byte;
using validations::second_byte_ok;
using validations::UTF8_CHAR_WIDTH;

Option<Utf8Chunk> Utf8Chunks::next() {
    if (source_.is_empty()) return None;
    const u8* v = source_.ptr;
    usize len = source_.len;
    // A byte past the end reads as 0x00, which fails every continuation test.
    auto at = [&](usize k) -> u8 { return k < len ? v[k] : 0; };

    usize i = 0;
    usize valid_up_to = 0;
    while (i < len) {
        u8 first = v[i++];
        if (first >= 0x80) {
            switch (UTF8_CHAR_WIDTH[first]) {
                case 2:
                    if (!is_cont_byte(at(i))) goto bad;
                    ++i;
                    break;
                case 3:
                    if (!second_byte_ok(first, at(i))) goto bad;
                    ++i;
                    if (!is_cont_byte(at(i))) goto bad;
                    ++i;
                    break;
                case 4:
                    if (!second_byte_ok(first, at(i))) goto bad;
                    ++i;
                    if (!is_cont_byte(at(i))) goto bad;
                    ++i;
                    if (!is_cont_byte(at(i))) goto bad;
                    ++i;
                    break;
                default:
                    goto bad;
            }
        }
        valid_up_to = i;
    }
    source_ = Slice<const u8>{v + len, 0};
    return Some(Utf8Chunk{Str(v, len), Slice<const u8>{v + len, 0}});

bad:
    // `i` is one past the last byte accepted as part of the bad sequence.
    source_ = Slice<const u8>{v + i, len - i};
    return Some(Utf8Chunk{Str(v, valid_up_to), Slice<const u8>{v + valid_up_to, i - valid_up_to}});
}

}  // namespace zelk::core::str::lossy
