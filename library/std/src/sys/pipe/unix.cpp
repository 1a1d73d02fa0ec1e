/*
 * Opens a pipe with close-on-exec set atomically, so a concurrent fork and exec elsewhere cannot
 * inherit either end.
 */
#include "std/src/sys/pipe/unix.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace zelk::std::sys::pipe::unix {

io::Result<Pipe> pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == -1) return Err(io::Error::last_os_error());
    return Ok(
        Pipe{fd::unix::FileDesc::from_raw_fd(fds[0]), fd::unix::FileDesc::from_raw_fd(fds[1])});
}

}  // namespace zelk::std::sys::pipe::unix
