// An anonymous pipe: pipe2 with both ends close-on-exec.
#pragma once

#include "std/src/sys/fd/unix.hpp"

namespace zelk::std::sys::pipe::unix {

struct Pipe {
    fd::unix::FileDesc read;
    fd::unix::FileDesc write;
};

ZELK_EXPORT io::Result<Pipe> pipe();

}  // namespace zelk::std::sys::pipe::unix
