#include "core/src/num/imp/bignum.hpp"

#include "core/src/panicking.hpp"

namespace zelk::core::num::imp::bignum::detail {

namespace {
usize write_decimal(char* out, usize v) {
    char tmp[20];
    usize n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (usize i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}
}  // namespace

void index_out_of_bounds(usize index, usize len) {
    // No formatting engine below this layer: the numbers are written by hand.
    char msg[96];
    usize n = 0;
    auto put = [&](Str s) {
        for (usize i = 0; i < s.len; ++i) msg[n++] = s.ptr[i];
    };
    put("index out of bounds: the len is ");
    n += write_decimal(msg + n, len);
    put(" but the index is ");
    n += write_decimal(msg + n, index);
    panicking::panic(Str(msg, n));
}

void assert_failed(Str msg) { panicking::panic(msg); }

}  // namespace zelk::core::num::imp::bignum::detail
