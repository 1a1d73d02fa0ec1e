// The standard streams. Input: a mutex around an 8192-byte buffered reader.
// Output: a re-entrant lock around a borrow cell around a 1024-byte line
// writer (capacity 0 after the exit cleanup). Error: a re-entrant lock around
// a borrow cell around the raw writer, no buffer. A closed descriptor (EBADF)
// is a silent sink or an empty source.
#pragma once

#include <atomic>

#include "alloc/src/sync.hpp"
#include "core/src/cell/mod.hpp"
#include "std/src/io/buffered/bufreader.hpp"
#include "std/src/io/buffered/linewriter.hpp"
#include "std/src/os/fd/owned.hpp"
#include "std/src/sync/once_lock.hpp"
#include "std/src/sync/poison/mutex.hpp"
#include "std/src/sync/reentrant_lock.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "std/src/thread/local.hpp"

namespace zelk::std::io::stdio {

// ---- The raw streams with the closed-descriptor rule ----

struct StdinRaw {
    sys::stdio::unix::Stdin raw;

    ZELK_EXPORT Result<usize> read(Slice<u8> buf);
    ZELK_EXPORT Result<void> read_buf(BorrowedBuf& buf);
    ZELK_EXPORT Result<usize> read_vectored(Slice<const IoSliceMut> bufs);
    ZELK_EXPORT Result<usize> read_to_end(Vec<u8>& v);
    ZELK_EXPORT Result<usize> read_to_string(String& s);
    ZELK_EXPORT Result<void> read_exact(Slice<u8> buf);
    ZELK_EXPORT Result<void> read_buf_exact(BorrowedBuf& buf);
};

template <class Raw>
struct OutputRaw {
    Raw raw;

    Result<usize> write(Slice<const u8> buf) {
        auto r = raw.write(buf);
        if (r.is_err() && sys::stdio::unix::is_ebadf(r.error())) return Ok(buf.len);
        return r;
    }
    Result<usize> write_vectored(Slice<const IoSlice> bufs) {
        auto r = raw.write_vectored(bufs);
        if (r.is_err() && sys::stdio::unix::is_ebadf(r.error())) return Ok(total_len(bufs));
        return r;
    }
    bool is_write_vectored() { return true; }
    Result<void> flush() { return Ok(); }
    Result<void> write_all(Slice<const u8> buf) { return ok_if_ebadf(default_write_all(raw, buf)); }
    Result<void> write_all_vectored(Slice<IoSlice> bufs) {
        return ok_if_ebadf(default_write_all_vectored(raw, bufs));
    }
    Result<void> write_fmt(core::fmt::Arguments args,
                           SourceLocation loc = SourceLocation::current()) {
        return ok_if_ebadf(write_fmt_through_adapter(raw, args, loc));
    }

private:
    static Result<void> ok_if_ebadf(Result<void> r) {
        if (r.is_err() && sys::stdio::unix::is_ebadf(r.error())) return Ok();
        return r;
    }
};
using StdoutRaw = OutputRaw<sys::stdio::unix::Stdout>;
using StderrRaw = OutputRaw<sys::stdio::unix::Stderr>;

// ---- The exclusive-borrow cell inside the re-entrant locks ----

// One flag: 0 free, -1 borrowed. Each write borrows it for its own duration,
// so that printing from inside a formatting function works.
template <class T>
class BorrowCell {
public:
    constexpr explicit BorrowCell(T v) : value_(static_cast<T&&>(v)) {}

    class Borrow {
    public:
        explicit Borrow(const BorrowCell* c) : c_(c) {}
        Borrow(const Borrow&) = delete;
        ~Borrow() { c_->flag_ = 0; }
        T& operator*() const { return c_->value_; }
        T* operator->() const { return &c_->value_; }

    private:
        const BorrowCell* c_;
    };
    Borrow borrow_mut(SourceLocation loc = SourceLocation::current()) const {
        if (flag_ != 0) [[unlikely]]
            core::cell::panic_already_borrowed(core::panic::Location(loc));
        flag_ = -1;
        return Borrow(this);
    }
    T* as_ptr() const { return &value_; }

private:
    mutable isize flag_ = 0;
    mutable T value_;
};

using StdoutInner = sync::ReentrantLock<BorrowCell<LineWriter<StdoutRaw>>>;
using StderrInner = sync::ReentrantLock<BorrowCell<StderrRaw>>;
using StdinInner = sync::poison::Mutex<BufReader<StdinRaw>>;

// ---- Handles and locks ----

class StdinLock {
public:
    explicit StdinLock(sync::poison::MutexGuard<BufReader<StdinRaw>> g) : g_(::std::move(g)) {}

    Result<usize> read(Slice<u8> b) { return g_->read(b); }
    Result<usize> read_vectored(Slice<const IoSliceMut> b) { return g_->read_vectored(b); }
    Result<void> read_buf(BorrowedBuf& b) { return g_->read_buf(b); }
    Result<usize> read_to_end(Vec<u8>& v) { return g_->read_to_end(v); }
    Result<usize> read_to_string(String& s) { return g_->read_to_string(s); }
    ZELK_EXPORT Result<void> read_exact(Slice<u8> b);
    ZELK_EXPORT Result<void> read_buf_exact(BorrowedBuf& b);
    Result<Slice<const u8>> fill_buf() { return g_->fill_buf(); }
    void consume(usize n) { g_->consume(n); }
    Result<usize> read_until(u8 delim, Vec<u8>& v) { return io::read_until(*g_, delim, v); }
    Result<usize> read_line(String& s) { return io::read_line(*g_, s); }
    Lines<BufReader<StdinRaw>> lines() { return Lines<BufReader<StdinRaw>>(*g_); }

private:
    sync::poison::MutexGuard<BufReader<StdinRaw>> g_;
};

// The lines of standard input, each without its "\n" or "\r\n", under
// the lock for the iterator's whole life.
class StdinLines {
public:
    explicit StdinLines(StdinLock l) : lock_(::std::move(l)) {}
    Option<Result<String>> next() { return Lines<StdinLock>(lock_).next(); }

private:
    StdinLock lock_;
};

class Stdin {
public:
    explicit Stdin(StdinInner* inner) : inner_(inner) {}
    // A poisoned mutex is used anyway.
    ZELK_EXPORT StdinLock lock() const;
    Result<usize> read_line(String& s) const { return lock().read_line(s); }
    StdinLines lines() const { return StdinLines(lock()); }
    Result<usize> read(Slice<u8> b) const { return lock().read(b); }
    Result<usize> read_vectored(Slice<const IoSliceMut> b) const { return lock().read_vectored(b); }
    Result<void> read_buf(BorrowedBuf& b) const { return lock().read_buf(b); }
    Result<void> read_exact(Slice<u8> b) const { return lock().read_exact(b); }
    Result<void> read_buf_exact(BorrowedBuf& b) const { return lock().read_buf_exact(b); }
    Result<usize> read_to_end(Vec<u8>& v) const { return lock().read_to_end(v); }
    Result<usize> read_to_string(String& s) const { return lock().read_to_string(s); }

private:
    StdinInner* inner_;
};

class StdoutLock {
public:
    explicit StdoutLock(sync::ReentrantLockGuard<BorrowCell<LineWriter<StdoutRaw>>> g)
        : g_(::std::move(g)) {}

    Result<usize> write(Slice<const u8> b) { return g_->borrow_mut()->write(b); }
    Result<usize> write_vectored(Slice<const IoSlice> b) {
        return g_->borrow_mut()->write_vectored(b);
    }
    bool is_write_vectored() { return true; }
    Result<void> write_all(Slice<const u8> b) { return g_->borrow_mut()->write_all(b); }
    Result<void> write_all_vectored(Slice<IoSlice> b) {
        auto w = g_->borrow_mut();
        return default_write_all_vectored(*w, b);
    }
    Result<void> flush() { return g_->borrow_mut()->flush(); }
    // Writes out the line buffer only.
    Result<void> flush_buf() { return g_->borrow_mut()->buffered().flush_buf(); }

private:
    sync::ReentrantLockGuard<BorrowCell<LineWriter<StdoutRaw>>> g_;
};

class Stdout {
public:
    explicit Stdout(StdoutInner* inner) : inner_(inner) {}
    StdoutLock lock() const { return StdoutLock(inner_->lock()); }
    Result<usize> write(Slice<const u8> b) const { return lock().write(b); }
    Result<usize> write_vectored(Slice<const IoSlice> b) const { return lock().write_vectored(b); }
    bool is_write_vectored() const { return true; }
    Result<void> write_all(Slice<const u8> b) const { return lock().write_all(b); }
    Result<void> write_all_vectored(Slice<IoSlice> b) const { return lock().write_all_vectored(b); }
    Result<void> flush() const { return lock().flush(); }
    // The whole message under one lock acquisition.
    ZELK_EXPORT Result<void> write_fmt(core::fmt::Arguments args) const;

private:
    StdoutInner* inner_;
};

class StderrLock {
public:
    explicit StderrLock(sync::ReentrantLockGuard<BorrowCell<StderrRaw>> g) : g_(::std::move(g)) {}

    Result<usize> write(Slice<const u8> b) { return g_->borrow_mut()->write(b); }
    Result<usize> write_vectored(Slice<const IoSlice> b) {
        return g_->borrow_mut()->write_vectored(b);
    }
    bool is_write_vectored() { return true; }
    Result<void> write_all(Slice<const u8> b) { return g_->borrow_mut()->write_all(b); }
    Result<void> write_all_vectored(Slice<IoSlice> b) {
        return g_->borrow_mut()->write_all_vectored(b);
    }
    Result<void> flush() { return g_->borrow_mut()->flush(); }

private:
    sync::ReentrantLockGuard<BorrowCell<StderrRaw>> g_;
};

class Stderr {
public:
    explicit Stderr(StderrInner* inner) : inner_(inner) {}
    StderrLock lock() const { return StderrLock(inner_->lock()); }
    Result<usize> write(Slice<const u8> b) const { return lock().write(b); }
    Result<usize> write_vectored(Slice<const IoSlice> b) const { return lock().write_vectored(b); }
    bool is_write_vectored() const { return true; }
    Result<void> write_all(Slice<const u8> b) const { return lock().write_all(b); }
    Result<void> write_all_vectored(Slice<IoSlice> b) const { return lock().write_all_vectored(b); }
    Result<void> flush() const { return lock().flush(); }
    ZELK_EXPORT Result<void> write_fmt(core::fmt::Arguments args) const;

private:
    StderrInner* inner_;
};

// "Stdin { .. }" and the like.
ZELK_EXPORT core::fmt::Result fmt_debug(const Stdin&, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const StdinLock&, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const Stdout&, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const StdoutLock&, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const Stderr&, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const StderrLock&, core::fmt::Formatter& f);

ZELK_EXPORT Stdin stdin();
ZELK_EXPORT Stdout stdout();
ZELK_EXPORT Stderr stderr();

// Whether any thread ever installed an output capture; false to true once.
ZELK_EXPORT extern constinit ::std::atomic<bool> OUTPUT_CAPTURE_ENABLED;

// A capture buffer: prints of the thread that installed it are appended to
// the vector instead of reaching the stream.
using CaptureBuffer = sync::poison::Mutex<Vec<u8>>;
using LocalStream = ::zelk::alloc::sync::Arc<CaptureBuffer>;

// Capture buffers are used even when poisoned: a panic while one was locked
// must not divert later output.
inline sync::poison::MutexGuard<Vec<u8>> lock_capture(CaptureBuffer& m) {
    auto r = m.lock();
    if (r.is_ok()) return ::std::move(r.value());
    return ::std::move(r.error()).into_inner();
}

// Installs `sink` (or nothing) as this thread's capture and returns the one
// it replaces. Once the thread's local data is destroyed it drops `sink` and
// panics with the thread-local access error.
ZELK_EXPORT Option<LocalStream> set_output_capture(Option<LocalStream> sink,
                                                   SourceLocation loc = SourceLocation::current());
// The same, reporting the access error instead of panicking.
ZELK_EXPORT ::zelk::Result<Option<LocalStream>, thread::local::AccessError> try_set_output_capture(
    Option<LocalStream> sink);

namespace detail {
ZELK_EXPORT bool print_to_capture(core::fmt::Arguments args);
}
// When this thread has a capture: formats `args` into it and returns true.
// Without captures in the process it costs one relaxed load.
inline bool print_to_buffer_if_capture_used(core::fmt::Arguments args) {
    if (!OUTPUT_CAPTURE_ENABLED.load(::std::memory_order_relaxed)) [[likely]]
        return false;
    return detail::print_to_capture(args);
}

// The targets of the print macros: format into the stream; an I/O error
// panics with "failed printing to {}: {}".
ZELK_EXPORT void _print(core::fmt::Arguments args);
ZELK_EXPORT void _eprint(core::fmt::Arguments args);
// As `_eprint`, but an I/O error is dropped.
ZELK_EXPORT void attempt_print_to_stderr(core::fmt::Arguments args);

// At exit: flush standard output and make it unbuffered.
ZELK_EXPORT void cleanup();

}  // namespace zelk::std::io::stdio

namespace zelk::std::os::unix::io {
// `StdioExt::take_fd` for each of the six stream types: the stream's
// descriptor moves out (as a new descriptor numbered 3 or higher) and
// "/dev/null" takes its place.
ZELK_EXPORT std::io::Result<os::fd::OwnedFd> take_fd(const std::io::stdio::Stdin& s);
ZELK_EXPORT std::io::Result<os::fd::OwnedFd> take_fd(std::io::stdio::StdinLock& s);
ZELK_EXPORT std::io::Result<os::fd::OwnedFd> take_fd(const std::io::stdio::Stdout& s);
ZELK_EXPORT std::io::Result<os::fd::OwnedFd> take_fd(std::io::stdio::StdoutLock& s);
ZELK_EXPORT std::io::Result<os::fd::OwnedFd> take_fd(const std::io::stdio::Stderr& s);
ZELK_EXPORT std::io::Result<os::fd::OwnedFd> take_fd(std::io::stdio::StderrLock& s);
// dup2(fd, std_fd), then closes `fd` (also when dup2 fails).
ZELK_EXPORT std::io::Result<void> replace_stdio_fd(i32 std_fd, os::fd::OwnedFd fd);
}  // namespace zelk::std::os::unix::io

namespace zelk::std::io {
using stdio::_eprint;
using stdio::_print;
using stdio::stderr;
using stdio::stdin;
using stdio::stdout;
}  // namespace zelk::std::io
