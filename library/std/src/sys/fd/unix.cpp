/*
 * Wraps system calls on an owned descriptor and turns a failed result into an error taken from
 * errno. Lengths and slice counts are clamped first, so an oversized request becomes a short
 * transfer rather than a failure, and callers have to be ready for fewer bytes than they asked
 * for. The positioned variants leave the descriptor's own file offset alone.
 */
#include "std/src/sys/fd/unix.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/src/fmt/builders.hpp"

namespace zelk::std::sys::fd::unix {

namespace {

usize capped(usize n) { return n < READ_LIMIT ? n : READ_LIMIT; }
// readv and writev reject a count above the system's limit with EINVAL; the slices beyond it are
// left for a later call.
int iov_count(usize n) { return static_cast<int>(n < io::MAX_IOV ? n : io::MAX_IOV); }

io::Result<usize> count_or_error(ssize_t r) {
    // errno is read at once, before another call can replace it; 0 is a success, which for a read
    // means end of file or an empty buffer.
    if (r < 0) return Err(io::Error::last_os_error());
    return Ok(static_cast<usize>(r));
}

// Slice arrays are handed to the kernel by a cast to iovec, so the two layouts must stay equal; a
// change of size or alignment stops the build here.
static_assert(sizeof(io::IoSlice) == sizeof(struct iovec) &&
              alignof(io::IoSlice) == alignof(struct iovec));

}  // namespace

io::Result<usize> FileDesc::read(Slice<u8> buf) {
    return count_or_error(::read(as_raw_fd(), buf.ptr, capped(buf.len)));
}

io::Result<void> FileDesc::read_buf(io::BorrowedBuf& buf) {
    ssize_t r = ::read(as_raw_fd(), buf.unfilled_ptr(), capped(buf.remaining()));
    if (r < 0) return Err(io::Error::last_os_error());
    // Just the r bytes the kernel wrote count as filled; an error returns before buf is advanced.
    buf.advance(static_cast<usize>(r));
    return Ok();
}

io::Result<usize> FileDesc::read_vectored(Slice<const io::IoSliceMut> bufs) {
    return count_or_error(
        ::readv(as_raw_fd(), reinterpret_cast<const struct iovec*>(bufs.ptr), iov_count(bufs.len)));
}

io::Result<usize> FileDesc::read_at(Slice<u8> buf, u64 offset) {
    // An offset above INT64_MAX turns negative in the cast and the kernel answers EINVAL.
    return count_or_error(
        ::pread64(as_raw_fd(), buf.ptr, capped(buf.len), static_cast<off64_t>(offset)));
}

io::Result<void> FileDesc::read_buf_at(io::BorrowedBuf& buf, u64 offset) {
    ssize_t r = ::pread64(as_raw_fd(), buf.unfilled_ptr(), capped(buf.remaining()),
                          static_cast<off64_t>(offset));
    if (r < 0) return Err(io::Error::last_os_error());
    buf.advance(static_cast<usize>(r));
    return Ok();
}

io::Result<usize> FileDesc::read_vectored_at(Slice<const io::IoSliceMut> bufs, u64 offset) {
    return count_or_error(::preadv64(as_raw_fd(), reinterpret_cast<const struct iovec*>(bufs.ptr),
                                     iov_count(bufs.len), static_cast<off64_t>(offset)));
}

io::Result<usize> FileDesc::read_to_end(io::Vec<u8>& buf) {
    return io::default_read_to_end(*this, buf, None);
}

io::Result<usize> FileDesc::write(Slice<const u8> buf) {
    return count_or_error(::write(as_raw_fd(), buf.ptr, capped(buf.len)));
}

io::Result<usize> FileDesc::write_vectored(Slice<const io::IoSlice> bufs) {
    return count_or_error(::writev(as_raw_fd(), reinterpret_cast<const struct iovec*>(bufs.ptr),
                                   iov_count(bufs.len)));
}

io::Result<usize> FileDesc::write_at(Slice<const u8> buf, u64 offset) {
    return count_or_error(
        ::pwrite64(as_raw_fd(), buf.ptr, capped(buf.len), static_cast<off64_t>(offset)));
}

io::Result<usize> FileDesc::write_vectored_at(Slice<const io::IoSlice> bufs, u64 offset) {
    return count_or_error(::pwritev64(as_raw_fd(), reinterpret_cast<const struct iovec*>(bufs.ptr),
                                      iov_count(bufs.len), static_cast<off64_t>(offset)));
}

io::Result<void> FileDesc::set_cloexec() {
    int flags = ::fcntl(as_raw_fd(), F_GETFD);
    if (flags == -1) return Err(io::Error::last_os_error());
    if ((flags & FD_CLOEXEC) != 0) return Ok();
    if (::fcntl(as_raw_fd(), F_SETFD, flags | FD_CLOEXEC) == -1)
        return Err(io::Error::last_os_error());
    return Ok();
}

io::Result<void> FileDesc::set_nonblocking(bool nonblocking) {
    // FIONBIO sets or clears the mode in one call. The mode belongs to the open file description,
    // so duplicates of this descriptor see it too.
    int v = nonblocking ? 1 : 0;
    if (::ioctl(as_raw_fd(), FIONBIO, &v) == -1) return Err(io::Error::last_os_error());
    return Ok();
}

io::Result<FileDesc> FileDesc::duplicate() const {
    auto r = fd_.try_clone();
    if (r.is_err()) return Err(::std::move(r.error()));
    return Ok(FileDesc(::std::move(r.value())));
}

core::fmt::Result fmt_debug(const FileDesc& fd, core::fmt::Formatter& f) {
    return f.debug_tuple_field1_finish("FileDesc", core::fmt::DebugRef::of(fd.as_inner()));
}

}  // namespace zelk::std::sys::fd::unix
