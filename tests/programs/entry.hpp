// What a compiled program's entry shim does: hand the program's main to the
// runtime entry with argc, argv and the SIGPIPE policy byte.
#pragma once

#include <string.h>
#include <unistd.h>

#include "std/src/rt.hpp"

namespace fixture {

template <class F>
int start(F main, int argc, char** argv, unsigned char sigpipe = 0) {
    return zelk::std::rt::run(argc, argv, main, sigpipe);
}

// Raw write for fixtures: the library has no buffered streams to rely on here.
inline void write_str(int fd, const char* s) {
    size_t n = strlen(s);
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace fixture
