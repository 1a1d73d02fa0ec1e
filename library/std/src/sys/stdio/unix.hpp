// Raw handles of descriptors 0, 1 and 2: no state, no buffer, no lock; OS
// errors come back unchanged. The static members of `Stderr` are the
// runtime's last words (fatal errors, out of memory): they ignore errors.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "std/src/io/mod.hpp"

namespace zelk::std::sys::stdio::unix {

inline constexpr i32 FD_STDIN = 0;
inline constexpr i32 FD_STDOUT = 1;
inline constexpr i32 FD_STDERR = 2;
inline constexpr i32 EBADF_ERR = 9;

inline bool is_ebadf(const io::Error& e) {
    auto c = e.raw_os_error();
    return c.is_some() && *c == EBADF_ERR;
}

// "/dev/null" opened for reading and writing (close-on-exec), EINTR retried.
ZELK_EXPORT io::Result<i32> open_dev_null();
// dup2(from, to).
ZELK_EXPORT io::Result<void> dup2(i32 from, i32 to);
// fcntl(fd, F_DUPFD_CLOEXEC, 3).
ZELK_EXPORT io::Result<i32> dup_cloexec(i32 fd);
ZELK_EXPORT void close(i32 fd);

struct Stdin {
    ZELK_EXPORT io::Result<usize> read(Slice<u8> buf);
    ZELK_EXPORT io::Result<void> read_buf(io::BorrowedBuf& buf);
    ZELK_EXPORT io::Result<usize> read_vectored(Slice<const io::IoSliceMut> bufs);
    bool is_read_vectored() const { return true; }
};

struct Stdout {
    ZELK_EXPORT io::Result<usize> write(Slice<const u8> buf);
    ZELK_EXPORT io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs);
    bool is_write_vectored() const { return true; }
    io::Result<void> flush() { return Ok(); }
};

struct Stderr {
    ZELK_EXPORT io::Result<usize> write(Slice<const u8> buf);
    ZELK_EXPORT io::Result<usize> write_vectored(Slice<const io::IoSlice> bufs);
    bool is_write_vectored() const { return true; }
    io::Result<void> flush() { return Ok(); }
    // Retries EINTR; a write of 0 bytes is WriteZero "failed to write whole
    // buffer".
    ZELK_EXPORT io::Result<void> write_all(Slice<const u8> buf);

    // Writes all of `s` to descriptor 2, retrying EINTR, giving up on any
    // other error.
    ZELK_EXPORT static void write_all(Str s);
    // The decimal form of `n`.
    ZELK_EXPORT static void write_decimal(u64 n);
    // A message formatted straight to descriptor 2, nothing allocated.
    ZELK_EXPORT static void write_fmt(core::fmt::Arguments args);

    // As a `core::fmt::Write` output; errors are ignored, as everywhere here.
    core::fmt::Result write_str(Str s) {
        write_all(s);
        return core::fmt::OK;
    }
};

}  // namespace zelk::std::sys::stdio::unix
