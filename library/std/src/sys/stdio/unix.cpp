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
    char buf[20];
    usize i = sizeof buf;
    do {
        buf[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    write_all(Str(buf + i, sizeof buf - i));
}

}  // namespace zelk::std::sys::stdio::unix
