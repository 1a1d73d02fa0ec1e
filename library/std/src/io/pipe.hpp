// Anonymous pipes: `pipe()` gives the reading and the writing end, each a
// descriptor that is closed when its end is dropped.
#pragma once

#include "std/src/sys/pipe/unix.hpp"

namespace zelk::std::io {

// The reading end of a pipe: reads return 0 once every writer is gone.
class PipeReader {
public:
    explicit PipeReader(sys::fd::unix::FileDesc fd) : fd_(::std::move(fd)) {}
    static PipeReader from_raw_fd(os::fd::RawFd fd) {
        return PipeReader(sys::fd::unix::FileDesc::from_raw_fd(fd));
    }
    Result<usize> read(Slice<u8> buf) { return fd_.read(buf); }
    Result<void> read_buf(BorrowedBuf& buf) { return fd_.read_buf(buf); }
    Result<usize> read_vectored(Slice<const IoSliceMut> bufs) { return fd_.read_vectored(bufs); }
    Result<usize> read_to_end(Vec<u8>& buf) { return fd_.read_to_end(buf); }
    // A second descriptor for the same end (close-on-exec, numbered 3 or more).
    Result<PipeReader> try_clone() const {
        auto d = fd_.duplicate();
        if (d.is_err()) return Err(::std::move(d.error()));
        return Ok(PipeReader(::std::move(d.value())));
    }
    os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return ::std::move(fd_).into_raw_fd(); }

private:
    sys::fd::unix::FileDesc fd_;
};

// The writing end of a pipe: a write fails with BrokenPipe once every
// reader is gone.
class PipeWriter {
public:
    explicit PipeWriter(sys::fd::unix::FileDesc fd) : fd_(::std::move(fd)) {}
    static PipeWriter from_raw_fd(os::fd::RawFd fd) {
        return PipeWriter(sys::fd::unix::FileDesc::from_raw_fd(fd));
    }
    Result<usize> write(Slice<const u8> buf) { return fd_.write(buf); }
    Result<usize> write_vectored(Slice<const IoSlice> bufs) { return fd_.write_vectored(bufs); }
    bool is_write_vectored() const { return true; }
    Result<void> flush() { return Ok(); }
    Result<PipeWriter> try_clone() const {
        auto d = fd_.duplicate();
        if (d.is_err()) return Err(::std::move(d.error()));
        return Ok(PipeWriter(::std::move(d.value())));
    }
    os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return ::std::move(fd_).into_raw_fd(); }

private:
    sys::fd::unix::FileDesc fd_;
};

struct Pipe {
    PipeReader reader;
    PipeWriter writer;
};

// A new pipe; both ends are close-on-exec.
inline Result<Pipe> pipe() {
    auto p = sys::pipe::unix::pipe();
    if (p.is_err()) return Err(::std::move(p.error()));
    return Ok(
        Pipe{PipeReader(::std::move(p.value().read)), PipeWriter(::std::move(p.value().write))});
}

}  // namespace zelk::std::io
