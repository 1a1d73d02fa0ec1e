/*
 * Backs the three standard streams with process-wide objects: standard input and output are built
 * on first use, standard error at compile time. A print goes first to the calling thread's capture
 * buffer, if one is installed, and otherwise to the stream under its lock. The capture slot is
 * thread-local and holds a raw reference that moves out during a print and back afterwards. The
 * exit cleanup shares the standard output cell with ordinary use, so whichever reaches it first
 * decides the buffer capacity. The last part swaps the descriptors beneath the streams.
 */
#include "std/src/io/stdio.hpp"

#include <new>

#include "core/src/panicking.hpp"
#include "std/src/sys/thread_local/native/eager.hpp"

namespace zelk::std::io::stdio {

namespace {

using sys::stdio::unix::is_ebadf;

// A process-wide cell created on first use and never dropped: a once-word
// and storage that the compiler registers no destructor for.
template <class T>
struct ForeverCell {
    sync::Once once;
    // `none` is the active member at start, which lets the constructor be constexpr without
    // building a `T`; `value` comes alive only through the placement new below.
    union {
        u8 none;
        T value;
    };
    constexpr ForeverCell() : none(0) {}
    constexpr ~ForeverCell() {}

    template <class F>
    T& get_or_init(F&& f) {
        // Once the cell is complete, a call costs only this check. Otherwise the once-word lets a
        // single caller construct the value, so `f` is dropped unused when another thread got
        // there first.
        if (!once.is_completed()) [[unlikely]]
            once.call_once_force([&](sync::OnceState&) { ::new (&value) T(f()); });
        return value;
    }
    bool is_initialized() const { return once.is_completed(); }
};

constinit ForeverCell<StdoutInner> STDOUT_CELL;
constinit ForeverCell<StdinInner> STDIN_CELL;
constinit StderrInner STDERR_INSTANCE{BorrowCell<StderrRaw>(StderrRaw{})};

constexpr usize STDOUT_BUF_SIZE = 1024;

StdoutInner& stdout_inner() {
    return STDOUT_CELL.get_or_init([] {
        return StdoutInner(
            BorrowCell<LineWriter<StdoutRaw>>(LineWriter<StdoutRaw>(STDOUT_BUF_SIZE, StdoutRaw{})));
    });
}

StdinInner& stdin_inner() {
    return STDIN_CELL.get_or_init(
        [] { return StdinInner(BufReader<StdinRaw>(DEFAULT_BUF_SIZE, StdinRaw{})); });
}

// `T{}` is 0 for the byte counts used here, and a read of 0 bytes means end of input, so a closed
// descriptor looks like an empty source.
template <class T>
Result<T> zero_if_ebadf(Result<T> r) {
    if (r.is_err() && is_ebadf(r.error())) return Ok(T{});
    return r;
}

// An exact read cannot report success with its buffer unfilled, so a closed descriptor becomes the
// usual end-of-file error here rather than Ok.
Result<void> eof_if_ebadf(Result<void> r) {
    if (r.is_err() && is_ebadf(r.error()))
        return Err(Error::from_static_message(error::const_error::READ_EXACT_EOF));
    return r;
}

// Where a failed print panics, as the streams module has always named it.
constexpr core::panic::Location PRINT_FAILURE_AT{"library/std/src/io/stdio", 1166, 9};

// The capture slot owns one reference of the buffer (as `Arc::into_raw`),
// or holds null.
void drop_capture_slot(const CaptureBuffer*& p) {
    // The slot is nulled before the reference is released, so code that runs during the release
    // finds an empty slot.
    if (p != nullptr) LocalStream dropped = LocalStream::from_raw(::std::exchange(p, nullptr));
}
using CaptureSlot =
    sys::thread_local_::native::eager::Storage<const CaptureBuffer*, &drop_capture_slot>;
constinit thread_local CaptureSlot OUTPUT_CAPTURE_SLOT{nullptr};

// Moves the slot's reference to the caller without changing the count; the slot is null
// afterwards.
Option<LocalStream> take_from(const CaptureBuffer*& slot) {
    const CaptureBuffer* p = ::std::exchange(slot, nullptr);
    if (p == nullptr) return None;
    return Option<LocalStream>(LocalStream::from_raw(p));
}

// The old capture is taken out before the new one is stored, so neither reference is lost or
// released twice. With no `sink` the slot simply stays empty.
Option<LocalStream> replace_in(const CaptureBuffer*& slot, Option<LocalStream> sink) {
    Option<LocalStream> old = take_from(slot);
    if (sink.is_some()) slot = LocalStream::into_raw(::std::move(*sink));
    return old;
}

// Puts the capture back into the slot when the print ends, also when a
// formatting function unwinds; a capture installed meanwhile is dropped.
struct PutBack {
    LocalStream capture;
    ~PutBack() {
        const CaptureBuffer** slot = OUTPUT_CAPTURE_SLOT.get();
        if (slot == nullptr) return;  // destroyed meanwhile: the reference goes with `capture`
        (void)replace_in(*slot, Option<LocalStream>(::std::move(capture)));
    }
};

// The stream's lock is taken only when the capture did not accept the text.
template <class S>
void print_to(core::fmt::Arguments args, S stream, Str label) {
    if (print_to_buffer_if_capture_used(args)) return;
    auto r = stream.write_fmt(args);
    if (r.is_err())
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed printing to {}: {}">(label, r.error()),
            PRINT_FAILURE_AT);
}

}  // namespace

// Relaxed order is enough: the flag guards no shared data, since the slot is per thread, and a
// thread that installs a capture sees its own store.
constinit ::std::atomic<bool> OUTPUT_CAPTURE_ENABLED{false};

// ---- Output capture ----

bool detail::print_to_capture(core::fmt::Arguments args) {
    const CaptureBuffer** slot = OUTPUT_CAPTURE_SLOT.get();
    if (slot == nullptr) return false;
    // While the slot is empty, a print from inside the formatting goes to
    // the real stream instead of into this buffer.
    Option<LocalStream> taken = take_from(*slot);
    if (taken.is_none()) return false;
    // Declared before `guard`, so destruction runs the other way round: the buffer is unlocked
    // first, then the capture returns to the slot.
    PutBack put_back{::std::move(*taken)};
    auto guard = lock_capture(*put_back.capture);
    (void)io::write_fmt(*guard, args);
    // A formatting error is ignored; the text counts as captured and must not be printed again to
    // the real stream.
    return true;
}

::zelk::Result<Option<LocalStream>, thread::local::AccessError> try_set_output_capture(
    Option<LocalStream> sink) {
    // Removing a capture when none was ever installed returns early, without touching the
    // thread-local slot or raising the flag.
    if (sink.is_none() && !OUTPUT_CAPTURE_ENABLED.load(::std::memory_order_relaxed))
        return Ok(Option<LocalStream>());
    // Raised before the slot is written, because prints skip the slot entirely while the flag is
    // false. It stays raised even if the slot turns out to be destroyed.
    OUTPUT_CAPTURE_ENABLED.store(true, ::std::memory_order_relaxed);
    const CaptureBuffer** slot = OUTPUT_CAPTURE_SLOT.get();
    if (slot == nullptr) return Err(thread::local::AccessError{});
    return Ok(replace_in(*slot, ::std::move(sink)));
}

Option<LocalStream> set_output_capture(Option<LocalStream> sink, SourceLocation loc) {
    auto r = try_set_output_capture(::std::move(sink));
    if (r.is_err())
        core::result::unwrap_failed(
            "cannot access a Thread Local Storage value during or after destruction",
            core::fmt::DebugRef::of(r.error()), core::panic::Location(loc));
    return ::std::move(r.value());
}

// ---- StdinRaw ----

Result<usize> StdinRaw::read(Slice<u8> buf) { return zero_if_ebadf(raw.read(buf)); }
// There is no count to return here, so a closed descriptor gives Ok and the caller sees end of
// input from the buffer not having grown.
Result<void> StdinRaw::read_buf(BorrowedBuf& buf) {
    auto r = raw.read_buf(buf);
    if (r.is_err() && is_ebadf(r.error())) return Ok();
    return r;
}
Result<usize> StdinRaw::read_vectored(Slice<const IoSliceMut> bufs) {
    return zero_if_ebadf(raw.read_vectored(bufs));
}
Result<usize> StdinRaw::read_to_end(Vec<u8>& v) {
    return zero_if_ebadf(default_read_to_end(raw, v, None));
}
Result<usize> StdinRaw::read_to_string(String& s) {
    return zero_if_ebadf(default_read_to_string(raw, s, None));
}
Result<void> StdinRaw::read_exact(Slice<u8> buf) {
    return eof_if_ebadf(default_read_exact(raw, buf));
}
Result<void> StdinRaw::read_buf_exact(BorrowedBuf& buf) {
    return eof_if_ebadf(default_read_buf_exact(raw, buf));
}

// ---- Handles ----

Result<void> StdinLock::read_exact(Slice<u8> b) { return g_->read_exact(b); }
Result<void> StdinLock::read_buf_exact(BorrowedBuf& b) { return default_read_buf_exact(*g_, b); }

// The error of a poisoned lock still carries the guard, so a panic in an earlier reader does not
// make input unusable.
StdinLock Stdin::lock() const {
    auto r = inner_->lock();
    if (r.is_ok()) return StdinLock(::std::move(r.value()));
    return StdinLock(::std::move(r.error()).into_inner());
}

// The lock is held for the whole message, but the cell inside is borrowed only per write, so a
// formatting function may itself print to this stream on the same thread.
Result<void> Stdout::write_fmt(core::fmt::Arguments args) const {
    StdoutLock l = lock();
    return write_fmt_through_adapter(l, args);
}

Result<void> Stderr::write_fmt(core::fmt::Arguments args) const {
    StderrLock l = lock();
    return write_fmt_through_adapter(l, args);
}

Stdin stdin() { return Stdin(&stdin_inner()); }
Stdout stdout() { return Stdout(&stdout_inner()); }
Stderr stderr() { return Stderr(&STDERR_INSTANCE); }

core::fmt::Result fmt_debug(const Stdin&, core::fmt::Formatter& f) {
    return f.write_str("Stdin { .. }");
}
core::fmt::Result fmt_debug(const StdinLock&, core::fmt::Formatter& f) {
    return f.write_str("StdinLock { .. }");
}
core::fmt::Result fmt_debug(const Stdout&, core::fmt::Formatter& f) {
    return f.write_str("Stdout { .. }");
}
core::fmt::Result fmt_debug(const StdoutLock&, core::fmt::Formatter& f) {
    return f.write_str("StdoutLock { .. }");
}
core::fmt::Result fmt_debug(const Stderr&, core::fmt::Formatter& f) {
    return f.write_str("Stderr { .. }");
}
core::fmt::Result fmt_debug(const StderrLock&, core::fmt::Formatter& f) {
    return f.write_str("StderrLock { .. }");
}

// ---- Printing ----

void _print(core::fmt::Arguments args) { print_to(args, stdout(), "stdout"); }
void _eprint(core::fmt::Arguments args) { print_to(args, stderr(), "stderr"); }

void attempt_print_to_stderr(core::fmt::Arguments args) {
    if (print_to_buffer_if_capture_used(args)) return;
    (void)stderr().write_fmt(args);
}

void cleanup() {
    bool initialized = false;
    // If nothing used standard output before, the cell is created here with capacity 0: there is
    // nothing to flush, and later prints go out unbuffered.
    StdoutInner& inner = STDOUT_CELL.get_or_init([&] {
        initialized = true;
        return StdoutInner(
            BorrowCell<LineWriter<StdoutRaw>>(LineWriter<StdoutRaw>(0, StdoutRaw{})));
    });
    if (initialized) return;
    // A lock that another thread holds (or leaked) never blocks exit.
    u64 me = thread::current::id::get_or_init().as_u64();
    // Another acquisition by this thread would overflow the u32 count. With `lock_count` at
    // 4294967295 the function therefore leaves before `try_lock`.
    if (inner.owner.load(::std::memory_order_relaxed) == me && inner.lock_count == ~u32{0}) return;
    auto guard = inner.try_lock();
    if (guard.is_none()) return;
    auto cell = (*guard)->borrow_mut();
    LineWriter<StdoutRaw>& lw = *cell;
    // A writer that panicked mid-write keeps bytes of unknown state: they are
    // dropped, but standard output goes unbuffered all the same.
    if (!lw.buffered().panicked()) (void)lw.buffered().flush_buf();
    // Emptied even after a failed flush, so that destroying the old writer finds no leftover
    // bytes.
    lw.buffered().buffer_mut().clear();
    // The writer is replaced in place, at the same address and with the same type, so the cell,
    // the lock and existing handles remain valid.
    lw.~LineWriter<StdoutRaw>();
    ::new (static_cast<void*>(&lw)) LineWriter<StdoutRaw>(0, StdoutRaw{});
}

}  // namespace zelk::std::io::stdio

namespace zelk::std::os::unix::io {

namespace {

namespace sio = sys::stdio::unix;
using std::io::Result;

// Steps 1, 2, 4 and 5 of the take-over; `flush` runs between the
// duplication and the replacement.
template <class F>
Result<os::fd::OwnedFd> take_over(i32 std_fd, F&& flush) {
    // Until `dup2` runs, `std_fd` keeps its old target, so a failure before that only has to close
    // what was opened here. For `std_fd` 1, with the null device at 5 and the copy at 6: 5 is put
    // over 1, 5 is closed, and 6 is returned as the owner of the old target.
    auto null = sio::open_dev_null();
    if (null.is_err()) return Err(::std::move(null.error()));
    i32 dev_null = null.value();
    auto dup = sio::dup_cloexec(std_fd);
    if (dup.is_err()) {
        sio::close(dev_null);
        return Err(::std::move(dup.error()));
    }
    i32 copy = dup.value();
    // Must come before the replacement: pending output is written through `std_fd` and would
    // otherwise end up in the null device.
    Result<void> f = flush();
    if (f.is_err()) {
        sio::close(dev_null);
        sio::close(copy);
        return Err(::std::move(f.error()));
    }
    auto d = sio::dup2(dev_null, std_fd);
    // After a successful `dup2`, `std_fd` refers to the null device on its own, so this descriptor
    // is surplus either way.
    sio::close(dev_null);
    if (d.is_err()) {
        sio::close(copy);
        return Err(::std::move(d.error()));
    }
    return Ok(os::fd::OwnedFd::from_raw_fd(copy));
}

Result<void> nothing_to_flush() { return Ok(); }

}  // namespace

// The lock keeps other threads from reading through the handle during the swap. Bytes already in
// the reader's buffer stay there and cannot be read from the returned descriptor.
Result<os::fd::OwnedFd> take_fd(const std::io::stdio::Stdin& s) {
    auto l = s.lock();
    return take_over(sio::FD_STDIN, nothing_to_flush);
}
Result<os::fd::OwnedFd> take_fd(std::io::stdio::StdinLock&) {
    return take_over(sio::FD_STDIN, nothing_to_flush);
}
// A partial line such as "abc" without its newline may still sit in the buffer; flushing under the
// same lock sends it to the old target.
Result<os::fd::OwnedFd> take_fd(const std::io::stdio::Stdout& s) {
    auto l = s.lock();
    return take_over(sio::FD_STDOUT, [&] { return l.flush_buf(); });
}
Result<os::fd::OwnedFd> take_fd(std::io::stdio::StdoutLock& l) {
    return take_over(sio::FD_STDOUT, [&] { return l.flush_buf(); });
}
Result<os::fd::OwnedFd> take_fd(const std::io::stdio::Stderr& s) {
    auto l = s.lock();
    return take_over(sio::FD_STDERR, nothing_to_flush);
}
Result<os::fd::OwnedFd> take_fd(std::io::stdio::StderrLock&) {
    return take_over(sio::FD_STDERR, nothing_to_flush);
}

// Ownership is released to a plain number first, so the explicit close below is the only one.
Result<void> replace_stdio_fd(i32 std_fd, os::fd::OwnedFd fd) {
    i32 raw = static_cast<os::fd::OwnedFd&&>(fd).into_raw_fd();
    auto r = sio::dup2(raw, std_fd);
    sio::close(raw);
    return r;
}

}  // namespace zelk::std::os::unix::io
