// Processes: ending this one, and starting, waiting for and talking to
// children (`Command`, `Child`, `ExitStatus`, `Output`).
#pragma once

#include "core/src/num/nonzero.hpp"
#include "core/src/prelude.hpp"
#include "std/src/ffi/os_str.hpp"
#include "std/src/io/mod.hpp"
#include "std/src/io/pipe.hpp"
#include "std/src/path.hpp"
#include "std/src/sys/process/unix/unix.hpp"

namespace zelk::std::process {

// Runs the runtime cleanup, then C `exit` through the exit guard. The calling
// thread's stack frames are not unwound.
[[noreturn]] ZELK_EXPORT void exit(i32 code);
// C `abort`: no cleanup, no flushing, no message.
[[noreturn]] ZELK_EXPORT void abort();
ZELK_EXPORT u32 id();

class ExitCode {
public:
    static const ExitCode SUCCESS;
    static const ExitCode FAILURE;
    constexpr explicit ExitCode(u8 code) : code_(code) {}
    constexpr i32 to_i32() const { return code_; }
    [[noreturn]] ZELK_EXPORT void exit_process() const;
    constexpr bool operator==(const ExitCode&) const = default;

private:
    u8 code_;
};

inline constexpr ExitCode ExitCode::SUCCESS{0};
inline constexpr ExitCode ExitCode::FAILURE{1};

// unix_exit_status(3).
ZELK_EXPORT core::fmt::Result fmt_debug(const ExitCode& c, core::fmt::Formatter& f);

using ffi::os_str::OsStr;
using ffi::os_str::OsString;
namespace sysproc = sys::process::unix::unix;

class ExitStatusError;

// How a child ended (or stopped): the raw wait status.
class ExitStatus {
public:
    constexpr explicit ExitStatus(sysproc::ExitStatus s) : inner_(s) {}
    static constexpr ExitStatus from_raw(i32 raw) { return ExitStatus(sysproc::ExitStatus(raw)); }
    constexpr i32 into_raw() const { return inner_.into_raw(); }
    constexpr bool success() const { return inner_.success(); }
    // The exit code; none when a signal ended the child.
    Option<i32> code() const { return inner_.code(); }
    Option<i32> signal() const { return inner_.signal(); }
    constexpr bool core_dumped() const { return inner_.core_dumped(); }
    Option<i32> stopped_signal() const { return inner_.stopped_signal(); }
    constexpr bool continued() const { return inner_.continued(); }
    // Success, or the status as an error.
    Result<void, ExitStatusError> exit_ok() const;
    constexpr const sysproc::ExitStatus& as_inner() const { return inner_; }
    constexpr bool operator==(const ExitStatus& o) const { return into_raw() == o.into_raw(); }

private:
    sysproc::ExitStatus inner_;
};

// "exit status: 3", "signal: 9 (SIGKILL)", ...
ZELK_EXPORT core::fmt::Result fmt_display(const ExitStatus& s, core::fmt::Formatter& f);
// ExitStatus(unix_wait_status(256)).
ZELK_EXPORT core::fmt::Result fmt_debug(const ExitStatus& s, core::fmt::Formatter& f);

// A status that is not success; never 0.
class ExitStatusError {
public:
    // 0 panics: zero is not an error.
    ZELK_EXPORT static ExitStatusError from_raw(i32 raw,
                                                SourceLocation loc = SourceLocation::current());
    i32 into_raw() const { return raw_; }
    ExitStatus into_status() const { return ExitStatus::from_raw(raw_); }
    // The exit code, none when a signal ended the child.
    ZELK_EXPORT Option<i32> code(SourceLocation loc = SourceLocation::current()) const;
    ZELK_EXPORT Option<core::num::nonzero::NonZero<i32>> code_nonzero(
        SourceLocation loc = SourceLocation::current()) const;
    Option<i32> signal() const { return into_status().signal(); }
    bool core_dumped() const { return into_status().core_dumped(); }
    bool operator==(const ExitStatusError&) const = default;

private:
    explicit ExitStatusError(i32 raw) : raw_(raw) {}
    friend class ExitStatus;
    i32 raw_;
};

// "process exited unsuccessfully: exit status: 1".
ZELK_EXPORT core::fmt::Result fmt_display(const ExitStatusError& e, core::fmt::Formatter& f);
// unix_wait_status(256).
ZELK_EXPORT core::fmt::Result fmt_debug(const ExitStatusError& e, core::fmt::Formatter& f);

inline Result<void, ExitStatusError> ExitStatus::exit_ok() const {
    if (success()) return Ok();
    return Err(ExitStatusError(into_raw()));
}

// The parent's ends of a child's pipes.
template <int N>
class ChildPipe {
public:
    explicit ChildPipe(sys::fd::unix::FileDesc fd) : fd_(::std::move(fd)) {}
    io::Result<usize> read(Slice<u8> buf) requires(N != 0) { return fd_.read(buf); }
    io::Result<usize> read_vectored(Slice<const io::IoSliceMut> b) requires(N != 0) {
        return fd_.read_vectored(b);
    }
    io::Result<usize> read_to_end(io::Vec<u8>& buf) requires(N != 0) {
        return fd_.read_to_end(buf);
    }
    io::Result<usize> write(Slice<const u8> buf) requires(N == 0) { return fd_.write(buf); }
    io::Result<usize> write_vectored(Slice<const io::IoSlice> b) requires(N == 0) {
        return fd_.write_vectored(b);
    }
    bool is_write_vectored() const { return true; }
    io::Result<void> flush() { return Ok(); }
    os::fd::BorrowedFd as_fd() const { return fd_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return ::std::move(fd_).into_raw_fd(); }
    sys::fd::unix::FileDesc into_inner() && { return ::std::move(fd_); }
    const sys::fd::unix::FileDesc& as_inner() const { return fd_; }

private:
    sys::fd::unix::FileDesc fd_;
};
using ChildStdin = ChildPipe<0>;
using ChildStdout = ChildPipe<1>;
using ChildStderr = ChildPipe<2>;
// ChildStdin { .. }, ChildStdout { .. }, ChildStderr { .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const ChildStdin& p, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const ChildStdout& p, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const ChildStderr& p, core::fmt::Formatter& f);

// What a finished child left: its status and everything it wrote.
struct Output {
    ExitStatus status;
    Vec<u8> stdout;
    Vec<u8> stderr;
    // The output back when the status is success; the status otherwise.
    ZELK_EXPORT Result<Output, ExitStatusError> exit_ok() &&;
};
// Output { status: ..., stdout: "text" or [bytes], stderr: ... }.
ZELK_EXPORT core::fmt::Result fmt_debug(const Output& o, core::fmt::Formatter& f);

// The plan for one of a child's standard streams.
class Stdio {
public:
    static Stdio inherit() { return Stdio(sys::process::unix::common::Stdio::inherit()); }
    static Stdio null() { return Stdio(sys::process::unix::common::Stdio::null()); }
    static Stdio piped() { return Stdio(sys::process::unix::common::Stdio::make_pipe()); }
    // Anything that owns a descriptor: a file, a pipe end, a child's pipe
    // end, an OwnedFd. The child gets it; it is closed here when the command goes.
    template <class T>
    requires requires(T t) { static_cast<T&&>(t).into_raw_fd(); }
    static Stdio from(T owner) {
        return Stdio(sys::process::unix::common::Stdio::fd(
            os::fd::OwnedFd::from_raw_fd(static_cast<T&&>(owner).into_raw_fd())));
    }
    // This process's own standard stream 0, 1 or 2, borrowed.
    static Stdio from_stdio(i32 fd) {
        return Stdio(
            sys::process::unix::common::Stdio::static_fd(os::fd::BorrowedFd::borrow_raw(fd)));
    }
    bool makes_pipe() const {
        return inner_.kind() == sys::process::unix::common::Stdio::Kind::MakePipe;
    }
    sys::process::unix::common::Stdio into_inner() && { return ::std::move(inner_); }

private:
    explicit Stdio(sys::process::unix::common::Stdio s) : inner_(::std::move(s)) {}
    sys::process::unix::common::Stdio inner_;
};
// Stdio { .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const Stdio& s, core::fmt::Formatter& f);

// A running or finished child. Dropping it closes its pipe ends and its
// process descriptor; it neither waits for nor kills the child.
class Child {
public:
    Child(sysproc::Process p, sys::process::unix::common::StdioPipes pipes);

    Option<ChildStdin> stdin;
    Option<ChildStdout> stdout;
    Option<ChildStderr> stderr;

    u32 id() const { return static_cast<u32>(handle_.id()); }
    io::Result<void> kill() { return handle_.kill(); }
    io::Result<void> send_signal(i32 signal) { return handle_.send_signal(signal); }
    io::Result<void> kill_process_group() { return handle_.send_process_group_signal(9); }
    io::Result<void> send_process_group_signal(i32 signal) {
        return handle_.send_process_group_signal(signal);
    }
    // Closes stdin first, so that a child reading it sees its end.
    ZELK_EXPORT io::Result<ExitStatus> wait();
    ZELK_EXPORT io::Result<Option<ExitStatus>> try_wait();
    // Closes stdin, reads stdout and stderr to their ends together, waits.
    // A read error comes back after the child was reaped.
    ZELK_EXPORT io::Result<Output> wait_with_output() &&;

    // The process descriptor, or "no pidfd was created.".
    ZELK_EXPORT io::Result<const sysproc::PidFd*> pidfd() const;
    // The descriptor, the pipe ends closed; without one the child comes back.
    ZELK_EXPORT Result<sysproc::PidFd, Child> into_pidfd() &&;

    sysproc::Process& as_inner_mut() { return handle_; }

private:
    sysproc::Process handle_;
};
// Child { stdin: None, stdout: Some(ChildStdout { .. }), stderr: None, .. }.
ZELK_EXPORT core::fmt::Result fmt_debug(const Child& c, core::fmt::Formatter& f);

class Command;
// The environment changes of a command, in name order.
using CommandEnvs = sys::process::env::CommandEnvs;

// The arguments after argv[0], as OS strings.
class CommandArgs {
public:
    CommandArgs(const sys::process::unix::common::Command& c) : cmd_(&c), i_(1) {}
    Option<OsStr> next() {
        if (i_ >= cmd_->get_argv().len()) return None;
        return Some(cmd_->get_arg(i_++));
    }
    usize len() const { return cmd_->get_argv().len() - i_; }
    bool is_empty() const { return len() == 0; }

private:
    const sys::process::unix::common::Command* cmd_;
    usize i_;
};

// A builder for a child process.
class Command {
public:
    explicit Command(OsStr program) : inner_(program) {}
    Command(Str program) : inner_(OsStr(program)) {}
    template <usize N>
    Command(const char (&lit)[N]) : inner_(OsStr(Str(lit))) {}
    static Command new_(OsStr program) { return Command(program); }

    Command& arg(OsStr a) { return inner_.arg(a), *this; }
    template <class It>
    Command& args(const It& list) {
        for (const auto& a : list) inner_.arg(OsStr(a));
        return *this;
    }
    Command& args(::std::initializer_list<OsStr> list) {
        for (OsStr a : list) inner_.arg(a);
        return *this;
    }
    Command& env(OsStr key, OsStr value) { return inner_.env_mut().set(key, value), *this; }
    Command& env_remove(OsStr key) { return inner_.env_mut().remove(key), *this; }
    Command& env_clear() { return inner_.env_mut().clear(), *this; }
    Command& current_dir(path::Path dir) { return inner_.cwd(dir.as_os_str()), *this; }
    Command& stdin(Stdio s) { return inner_.stdin(::std::move(s).into_inner()), *this; }
    Command& stdout(Stdio s) { return inner_.stdout(::std::move(s).into_inner()), *this; }
    Command& stderr(Stdio s) { return inner_.stderr(::std::move(s).into_inner()), *this; }

    // The Unix options.
    Command& uid(u32 id) { return inner_.uid(id), *this; }
    Command& gid(u32 id) { return inner_.gid(id), *this; }
    Command& groups(Slice<const u32> list) { return inner_.groups(list), *this; }
    Command& process_group(i32 pgroup) { return inner_.pgroup(pgroup), *this; }
    Command& setsid(bool v) { return inner_.setsid(v), *this; }
    Command& arg0(OsStr a) { return inner_.set_arg_0(a), *this; }
    // The new root; without a working directory the child also goes to "/".
    Command& chroot(path::Path dir) { return inner_.chroot(dir.as_os_str()), *this; }
    // `f` runs in the child between fork and exec (returning io::Result<void>):
    // only async-signal-safe work belongs there.
    template <class F>
    Command& pre_exec(F f) {
        return inner_.pre_exec(static_cast<F&&>(f)), *this;
    }
    // Linux: the child also gets a process descriptor (Child::pidfd).
    Command& create_pidfd(bool v) { return inner_.create_pidfd(v), *this; }

    // Replaces this process with the command; returns only the error.
    io::Error exec() { return sysproc::exec(inner_, sys::process::unix::common::Stdio::inherit()); }

    // The streams inherit unless set.
    ZELK_EXPORT io::Result<Child> spawn();
    // The streams are piped (stdin reads /dev/null) unless set.
    ZELK_EXPORT io::Result<Output> output();
    // The streams inherit unless set; waits for the child.
    ZELK_EXPORT io::Result<ExitStatus> status();

    OsStr get_program() const { return inner_.get_program(); }
    CommandArgs get_args() const { return CommandArgs(inner_); }
    CommandEnvs get_envs() const { return inner_.get_envs(); }
    Option<path::Path> get_current_dir() const {
        Option<OsStr> d = inner_.get_current_dir();
        if (d.is_none()) return None;
        return Some(path::Path(*d));
    }
    // The environment the child would get, in name order.
    sys::process::env::EnvMap get_resolved_envs() const { return inner_.env().capture(); }

    const sys::process::unix::common::Command& as_inner() const { return inner_; }
    sys::process::unix::common::Command& as_inner_mut() { return inner_; }

private:
    sys::process::unix::common::Command inner_;
};
ZELK_EXPORT core::fmt::Result fmt_debug(const Command& c, core::fmt::Formatter& f);

}  // namespace zelk::std::process

namespace zelk::std::os::unix::process {
// getppid().
ZELK_EXPORT u32 parent_id();
}  // namespace zelk::std::os::unix::process

namespace zelk::std::os::linux::process {
using PidFd = sys::pal::unix::linux::pidfd::PidFd;
// The public waits of a process descriptor, as exit statuses.
ZELK_EXPORT io::Result<std::process::ExitStatus> wait(const PidFd& p);
ZELK_EXPORT io::Result<Option<std::process::ExitStatus>> try_wait(const PidFd& p);
inline io::Result<void> kill(const PidFd& p) { return p.kill(); }
}  // namespace zelk::std::os::linux::process
