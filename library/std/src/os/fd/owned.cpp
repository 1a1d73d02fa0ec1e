/*
 * Closes and duplicates descriptors, panics on -1, and prints owners by number.
 */
#include "std/src/os/fd/owned.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/src/fmt/builders.hpp"

namespace zelk::std::os::fd {

void OwnedFd::fd_is_minus_one(SourceLocation loc) {
    core::option::expect_failed("fd != -1", core::panic::Location(loc));
}

void OwnedFd::close_raw(RawFd fd) { (void)::close(fd); }

io::Result<OwnedFd> BorrowedFd::try_clone_to_owned() const {
    // Close-on-exec is set in the same step as the copy, so a program started by another thread
    // cannot inherit it. The minimum of 3 keeps the copy off the standard streams, even when one
    // of those is closed.
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    // Handled before from_raw_fd, which would panic on -1.
    if (fd == -1) return Err(io::Error::last_os_error());
    return Ok(OwnedFd::from_raw_fd(fd));
}

core::fmt::Result fmt_debug(const BorrowedFd& fd, core::fmt::Formatter& f) {
    i32 n = fd.as_raw_fd();
    return f.debug_struct_field1_finish("BorrowedFd", "fd", core::fmt::DebugRef::of(n));
}
core::fmt::Result fmt_debug(const OwnedFd& fd, core::fmt::Formatter& f) {
    i32 n = fd.as_raw_fd();
    return f.debug_struct_field1_finish("OwnedFd", "fd", core::fmt::DebugRef::of(n));
}

}  // namespace zelk::std::os::fd
