// `FileDesc`: an owned descriptor with the single system calls that files,
// pipes, sockets and the standard streams are built on. None of them retries
// EINTR; the algorithms of the reader and writer interfaces do.
#pragma once

#include "std/src/io/mod.hpp"
#include "std/src/os/fd/owned.hpp"

namespace zelk::std::sys::fd::unix {

using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;

// The largest single read or write; no buffer can exceed it.
inline constexpr usize READ_LIMIT = static_cast<usize>(ISIZE_MAX);

class FileDesc {
public:
    explicit FileDesc(OwnedFd fd) : fd_(static_cast<OwnedFd&&>(fd)) {}
    static FileDesc from_raw_fd(RawFd fd, SourceLocation loc = SourceLocation::current()) {
        return FileDesc(OwnedFd::from_raw_fd(fd, loc));
    }

    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    BorrowedFd as_fd() const { return fd_.as_fd(); }
    const OwnedFd& as_inner() const { return fd_; }
    RawFd into_raw_fd() && { return static_cast<OwnedFd&&>(fd_).into_raw_fd(); }

    ZELK_EXPORT io::Result<usize> read(Slice<u8> buf);
    ZELK_EXPORT io::Result<void> read_buf(io::BorrowedBuf& buf);
    ZELK_EXPORT io::Result<usize> read_vectored(Slice<const io::IoSliceMut> bufs);
    bool is_read_vectored() const { return true; }
    ZELK_EXPORT io::Result<usize> read_at(Slice<u8> buf, u64 offset);
    ZELK_EXPORT io::Result<void> read_buf_at(io::BorrowedBuf& buf, u64 offset);
    ZELK_EXPORT io::Result<usize> read_vectored_at(Slice<const io::IoSliceMut> bufs, u64 offset);
    ZELK_EXPORT io::Result<usize> read_to_end(io::Vec<u8>& buf);

    ZELK_EXPORT io::Result<usize> write(Slice<const u8> buf);
    ZELK_EXPORT io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs);
    bool is_write_vectored() const { return true; }
    ZELK_EXPORT io::Result<usize> write_at(Slice<const u8> buf, u64 offset);
    ZELK_EXPORT io::Result<usize> write_vectored_at(Slice<const io::IoSlice> bufs, u64 offset);
    io::Result<void> flush() { return Ok(); }

    ZELK_EXPORT io::Result<void> set_cloexec();
    ZELK_EXPORT io::Result<void> set_nonblocking(bool nonblocking);
    // fcntl(F_DUPFD_CLOEXEC, 3): close-on-exec, never 0, 1 or 2.
    ZELK_EXPORT io::Result<FileDesc> duplicate() const;

private:
    OwnedFd fd_;
};

// FileDesc(OwnedFd { fd: N }).
ZELK_EXPORT core::fmt::Result fmt_debug(const FileDesc& fd, core::fmt::Formatter& f);

}  // namespace zelk::std::sys::fd::unix
