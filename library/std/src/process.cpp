/*
 * Ends the current process and starts, waits for and collects output from children, as a thin
 * layer over the Unix process code. A Command is spawned into a process handle plus the parent's
 * pipe ends, which Child then owns. Waiting turns the handle's result into an ExitStatus, and
 * ExitStatusError holds the same raw status once it is known to be nonzero. Failures of the lower
 * layer are passed up as errors, while a child's own unsuccessful exit is an ordinary status. The
 * remaining functions format these types and wait through a process descriptor.
 */
#include "std/src/process.hpp"

#include <unistd.h>

#include "core/src/num/error.hpp"
#include "core/src/str/converts.hpp"
#include "std/src/rt.hpp"
#include "std/src/sys/exit.hpp"
#include "std/src/sys/pal/unix/mod.hpp"

namespace zelk::std::process {

namespace common = sys::process::unix::common;
using io::Error;

// Cleanup has to come first, because the second call does not return.
void exit(i32 code) {
    rt::cleanup();
    sys::exit::exit(code);
}

void abort() { sys::pal::unix::abort_internal(); }

u32 id() { return static_cast<u32>(::getpid()); }

void ExitCode::exit_process() const { exit(code_); }

// The cast to u8 loses nothing, since ExitCode stores a u8 and to_i32 only widens it.
core::fmt::Result fmt_debug(const ExitCode& c, core::fmt::Formatter& f) {
    return f.debug_tuple("unix_exit_status").field(static_cast<u8>(c.to_i32())).finish();
}

core::fmt::Result fmt_display(const ExitStatus& s, core::fmt::Formatter& f) {
    return sysproc::fmt_display(s.as_inner(), f);
}
core::fmt::Result fmt_debug(const ExitStatus& s, core::fmt::Formatter& f) {
    return f.debug_tuple("ExitStatus").field(s.as_inner()).finish();
}

ExitStatusError ExitStatusError::from_raw(i32 raw, SourceLocation loc) {
    if (raw == 0)
        core::option::expect_failed(
            "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error",
            core::panic::Location(loc));
    return ExitStatusError(raw);
}

// Passes `loc` on, so that a panic in code_nonzero names this method's caller.
Option<i32> ExitStatusError::code(SourceLocation loc) const {
    auto nz = code_nonzero(loc);
    if (nz.is_none()) return None;
    return Some((*nz).get());
}

// Raw 256 gives code 1 and is returned as such. Raw 9, a death by signal 9, has no code and gives
// none. A nonzero raw status whose code is nevertheless 0 panics.
Option<core::num::nonzero::NonZero<i32>> ExitStatusError::code_nonzero(SourceLocation loc) const {
    Option<i32> c = into_status().code();
    if (c.is_none()) return None;
    auto nz = core::num::nonzero::NonZero<i32>::make(*c);
    if (nz.is_none())
        core::result::unwrap_failed("called `Result::unwrap()` on an `Err` value",
                                    core::fmt::DebugRef::of(core::num::TryFromIntError{}),
                                    core::panic::Location(loc));
    return nz;
}

core::fmt::Result fmt_display(const ExitStatusError& e, core::fmt::Formatter& f) {
    return f.write_fmt(
        core::fmt::format_args<"process exited unsuccessfully: {}">(e.into_status()));
}
core::fmt::Result fmt_debug(const ExitStatusError& e, core::fmt::Formatter& f) {
    return sysproc::fmt_debug(e.into_status().as_inner(), f);
}

core::fmt::Result fmt_debug(const ChildStdin&, core::fmt::Formatter& f) {
    return f.debug_struct("ChildStdin").finish_non_exhaustive();
}
core::fmt::Result fmt_debug(const ChildStdout&, core::fmt::Formatter& f) {
    return f.debug_struct("ChildStdout").finish_non_exhaustive();
}
core::fmt::Result fmt_debug(const ChildStderr&, core::fmt::Formatter& f) {
    return f.debug_struct("ChildStderr").finish_non_exhaustive();
}

namespace {
// A byte vector shown as a string when it is UTF-8, else as a byte list.
struct MaybeText {
    // Borrowed: the vector must outlive the formatting call.
    const Vec<u8>* bytes;
};
core::fmt::Result fmt_debug(const MaybeText& m, core::fmt::Formatter& f) {
    // One invalid byte turns the whole vector into a byte list; an empty vector is valid UTF-8 and
    // shows as "".
    auto s = core::str::from_utf8(m.bytes->as_slice());
    if (s.is_ok()) return core::fmt::fmt_debug(s.value(), f);
    return core::fmt::fmt_debug(m.bytes->as_slice(), f);
}
}  // namespace

// On failure only the status is returned and nothing is moved out, so the captured bytes stay in
// this object.
Result<Output, ExitStatusError> Output::exit_ok() && {
    auto r = status.exit_ok();
    if (r.is_err()) return Err(r.error());
    return Ok(::std::move(*this));
}

core::fmt::Result fmt_debug(const Output& o, core::fmt::Formatter& f) {
    return f.debug_struct("Output")
        .field("status", o.status)
        .field("stdout", MaybeText{&o.stdout})
        .field("stderr", MaybeText{&o.stderr})
        .finish();
}

core::fmt::Result fmt_debug(const Stdio&, core::fmt::Formatter& f) {
    return f.debug_struct("Stdio").finish_non_exhaustive();
}

namespace {
// Moves the descriptor out of `fd` into the typed pipe end P; a stream without a pipe stays none.
template <class P>
Option<P> wrap(Option<sys::fd::unix::FileDesc>& fd) {
    if (fd.is_none()) return None;
    return Some(P(::std::move(*fd)));
}
}  // namespace

Child::Child(sysproc::Process p, common::StdioPipes pipes)
    : stdin(wrap<ChildStdin>(pipes.stdin)),
      stdout(wrap<ChildStdout>(pipes.stdout)),
      stderr(wrap<ChildStderr>(pipes.stderr)),
      handle_(::std::move(p)) {}

// Stdout and stderr are not read here. A child that fills one of those pipes blocks, and so does
// this call, unless the caller drains them.
io::Result<ExitStatus> Child::wait() {
    stdin = None;
    auto r = handle_.wait();
    if (r.is_err()) return Err(::std::move(r.error()));
    return Ok(ExitStatus(r.value()));
}

// Ok(None) means there is no status yet. Unlike wait(), this leaves stdin open, so polling does
// not cut off a child still being fed.
io::Result<Option<ExitStatus>> Child::try_wait() {
    auto r = handle_.try_wait();
    if (r.is_err()) return Err(::std::move(r.error()));
    if (r.value().is_none()) return Ok(Option<ExitStatus>(None));
    return Ok(Some(ExitStatus(*r.value())));
}

io::Result<Output> Child::wait_with_output() && {
    // Closing this only in the later wait() would be too late: a child that reads stdin to its end
    // might never close its output, and the reads below would hang.
    stdin = None;
    Vec<u8> out, err;
    io::Result<void> read = Ok();
    // Two pipes must be drained together. Reading stdout to its end first could deadlock against a
    // child blocked on a full stderr pipe.
    if (stdout.is_some() && stderr.is_some()) {
        read = sysproc::read_output(::std::move(*stdout).into_inner(), out,
                                    ::std::move(*stderr).into_inner(), err);
    } else if (stdout.is_some()) {
        auto r = (*stdout).read_to_end(out);
        if (r.is_err()) read = Err(::std::move(r.error()));
    } else if (stderr.is_some()) {
        auto r = (*stderr).read_to_end(err);
        if (r.is_err()) read = Err(::std::move(r.error()));
    }
    // After a failed read the child may still be writing. With the read ends closed its writes
    // fail instead of blocking, so the wait below can finish.
    stdout = None;
    stderr = None;
    // Reaped before a read error is reported, so that no zombie is left.
    auto status = wait();
    // A read error wins over a wait error, and the bytes read so far are dropped.
    if (read.is_err()) return Err(::std::move(read.error()));
    if (status.is_err()) return Err(::std::move(status.error()));
    return Ok(Output{status.value(), ::std::move(out), ::std::move(err)});
}

// The pointer refers into this Child, so it must not be used after the Child is moved or
// destroyed.
io::Result<const sysproc::PidFd*> Child::pidfd() const {
    if (handle_.pidfd().is_none())
        return Err(Error::new_(core::io::ErrorKind::Uncategorized, "no pidfd was created."));
    return Ok(&*handle_.pidfd());
}

Result<sysproc::PidFd, Child> Child::into_pidfd() && {
    // The child goes back whole, with its pipe ends still open.
    if (handle_.pidfd().is_none()) return Err(::std::move(*this));
    stdin = None;
    stdout = None;
    stderr = None;
    return Ok(::std::move(*handle_.take_pidfd()));
}

core::fmt::Result fmt_debug(const Child& c, core::fmt::Formatter& f) {
    return f.debug_struct("Child")
        .field("stdin", c.stdin)
        .field("stdout", c.stdout)
        .field("stderr", c.stderr)
        .finish_non_exhaustive();
}

io::Result<Child> Command::spawn() {
    auto r = sysproc::spawn(inner_, common::Stdio::inherit(), true);
    if (r.is_err()) return Err(::std::move(r.error()));
    return Ok(Child(::std::move(r.value().process), ::std::move(r.value().pipes)));
}

// A stream the caller set to something other than a pipe leaves its vector empty in the result.
io::Result<Output> Command::output() {
    auto r = sysproc::spawn(inner_, common::Stdio::make_pipe(), false);
    if (r.is_err()) return Err(::std::move(r.error()));
    return Child(::std::move(r.value().process), ::std::move(r.value().pipes)).wait_with_output();
}

io::Result<ExitStatus> Command::status() {
    auto r = sysproc::spawn(inner_, common::Stdio::inherit(), true);
    if (r.is_err()) return Err(::std::move(r.error()));
    Child c(::std::move(r.value().process), ::std::move(r.value().pipes));
    return c.wait();
}

core::fmt::Result fmt_debug(const Command& c, core::fmt::Formatter& f) {
    return common::fmt_debug(c.as_inner(), f);
}

}  // namespace zelk::std::process

namespace zelk::std::os::unix::process {
// On Linux this is 0 when the parent lives in another PID namespace, and it changes once the
// parent has exited.
u32 parent_id() { return static_cast<u32>(::getppid()); }
}  // namespace zelk::std::os::unix::process

namespace zelk::std::os::linux::process {
// Serves a descriptor taken with Child::into_pidfd, when there is no Child left to wait on.
io::Result<std::process::ExitStatus> wait(const PidFd& p) {
    auto r = p.wait();
    if (r.is_err()) return Err(::std::move(r.error()));
    return Ok(std::process::ExitStatus::from_raw(r.value()));
}
io::Result<Option<std::process::ExitStatus>> try_wait(const PidFd& p) {
    auto r = p.try_wait();
    if (r.is_err()) return Err(::std::move(r.error()));
    if (r.value().is_none()) return Ok(Option<std::process::ExitStatus>(None));
    return Ok(Some(std::process::ExitStatus::from_raw(*r.value())));
}
}  // namespace zelk::std::os::linux::process
