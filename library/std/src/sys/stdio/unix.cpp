/*
 * Wraps read, write and descriptor calls so that a failure comes back as the errno-based io::Error
 * and a success as a byte count or descriptor. The Result-returning reads and writes make one
 * system call each, so a short count or EINTR reaches the caller, except in write_all, which
 * loops. The static Stderr functions return nothing: formatted text and decimals funnel into one
 * loop that writes until done or stuck.
 */
#include "std/src/sys/stdio/unix.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zelk::std::sys::stdio::unix {

namespace {

// Call this straight after the system call, before anything else can change errno. Zero is a
// success, such as end of input on a read.
io::Result<usize> count_or_error(ssize_t r) {
    if (r < 0) return Err(io::Error::last_os_error());
    return Ok(static_cast<usize>(r));
}
int iov_count(usize n) { return static_cast<int>(n < io::MAX_IOV ? n : io::MAX_IOV); }
// A count above ISIZE_MAX would not fit the ssize_t result; the excess simply becomes a short
// transfer.
usize capped(usize n) {
    return n < static_cast<usize>(ISIZE_MAX) ? n : static_cast<usize>(ISIZE_MAX);
}

}  // namespace

io::Result<i32> open_dev_null() {
    for (;;) {
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) return Ok(i32{fd});
        if (errno != EINTR) return Err(io::Error::last_os_error());
    }
}
io::Result<void> dup2(i32 from, i32 to) {
    if (::dup2(from, to) == -1) return Err(io::Error::last_os_error());
    return Ok();
}
io::Result<i32> dup_cloexec(i32 fd) {
    // The 3 is the lowest number the copy may get, so it never occupies a standard descriptor that
    // happens to be closed.
    int r = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (r == -1) return Err(io::Error::last_os_error());
    return Ok(i32{r});
}
void close(i32 fd) { (void)::close(fd); }

io::Result<usize> Stdin::read(Slice<u8> buf) {
    return count_or_error(::read(FD_STDIN, buf.ptr, capped(buf.len)));
}
io::Result<void> Stdin::read_buf(io::BorrowedBuf& buf) {
    ssize_t r = ::read(FD_STDIN, buf.unfilled_ptr(), capped(buf.remaining()));
    if (r < 0) return Err(io::Error::last_os_error());
    buf.advance(static_cast<usize>(r));
    return Ok();
}
io::Result<usize> Stdin::read_vectored(Slice<const io::IoSliceMut> bufs) {
    // The cast relies on IoSliceMut having exactly the layout of iovec.
    return count_or_error(
        ::readv(FD_STDIN, reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len)));
}

io::Result<usize> Stdout::write(Slice<const u8> buf) {
    return count_or_error(::write(FD_STDOUT, buf.ptr, capped(buf.len)));
}
io::Result<usize> Stdout::write_vectored(Slice<const io::IoSlice> bufs) {
    return count_or_error(
        ::writev(FD_STDOUT, reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len)));
}

io::Result<usize> Stderr::write(Slice<const u8> buf) {
    return count_or_error(::write(FD_STDERR, buf.ptr, capped(buf.len)));
}
io::Result<usize> Stderr::write_vectored(Slice<const io::IoSlice> bufs) {
    return count_or_error(
        ::writev(FD_STDERR, reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len)));
}
io::Result<void> Stderr::write_all(Slice<const u8> buf) {
    return io::default_write_all(*this, buf);
}

void Stderr::write_all(Str s) {
    const char* p = s.ptr;
    usize left = s.len;
    // Short writes resume where they stopped: if 4 of 10 bytes go out, p moves by 4 and left
    // becomes 6.
    while (left > 0) {
        ssize_t n = ::write(FD_STDERR, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // No progress and no error: continuing could loop forever.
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
