#include "std/src/sys/stdio/unix.hpp"

#include <errno.h>
#include <unistd.h>

namespace zelk::std::sys::stdio::unix {

void Stderr::write_all(Str s) {
    const char* p = s.ptr;
    usize left = s.len;
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (n == 0) return;
        p += n;
        left -= static_cast<usize>(n);
    }
}

void Stderr::write_decimal(u64 n) {
    u8 buf[core::fmt::num::FORMAT_BUF];
    write_all(core::fmt::num::format_into(n, buf));
}

void Stderr::write_fmt(core::fmt::Arguments args) {
    Stderr out;
    (void)core::fmt::write(out, args);
}

}  // namespace zelk::std::sys::stdio::unix
