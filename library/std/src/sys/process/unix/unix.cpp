/*
 * Starts child processes, signals and reaps them, and turns their wait statuses into text. spawn
 * prepares the environment and streams, then tries posix_spawn_path; an empty result there means
 * nothing was started, so fork_exec takes over. In that second route the child runs do_exec and
 * reports a failure to the parent over a close-on-exec socket pair, where end of file means that
 * the exec succeeded. exec runs the same do_exec in the calling process. Access to environ is
 * guarded by the environment lock: shared while starting a child, exclusive while exec swaps the
 * pointer. A started Process keeps its status once reaped, and later calls answer from that copy.
 */
#include "std/src/sys/process/unix/unix.hpp"

#include <errno.h>
#include <gnu/libc-version.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "core/src/panicking.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sys/env/unix.hpp"
#include "std/src/sys/pal/unix/cvt.hpp"
#include "std/src/sys/pal/unix/mod.hpp"
#include "std/src/sys/stdio/unix.hpp"

extern "C" char** environ;

// Newer C libraries only: looked up weakly so that the library still loads
// on an older one, which then takes the other path.
extern "C" [[gnu::weak]] int zelk_pidfd_spawnp(int*, const char*, const posix_spawn_file_actions_t*,
                                               const posix_spawnattr_t*, char* const[],
                                               char* const[]) __asm__("pidfd_spawnp");
extern "C" [[gnu::weak]] int zelk_addchdir_np(posix_spawn_file_actions_t*, const char*) __asm__(
    "posix_spawn_file_actions_addchdir_np");
extern "C" [[gnu::weak]] int zelk_addchdir(posix_spawn_file_actions_t*, const char*) __asm__(
    "posix_spawn_file_actions_addchdir");

namespace zelk::std::sys::process::unix::unix {

namespace {

using common::ChildPipes;
using common::ChildStdio;
using common::CStr;
using common::CStringArray;
using fd::unix::FileDesc;
using io::Error;
namespace ce = io::error::const_error;

// Process-wide verdict, filled in by the first spawn that asks for a pidfd. Relaxed order is
// enough because the value guards no other data, and two threads racing here merely repeat the
// probe.
constinit ::std::atomic<u8> PIDFD_SPAWN_SUPPORT{0};

// These numbers must match the enumerators of SpawnSupport in the header, since
// pidfd_spawn_support casts the stored byte straight to that type.
constexpr u8 SUPPORT_UNKNOWN = 0;
constexpr u8 SUPPORT_SPAWN = 1;
// A pidfd can be opened, but the C library or kernel cannot spawn with one, so a command that
// wants a pidfd goes through fork_exec.
constexpr u8 SUPPORT_FORK_EXEC = 2;
// The probe could not open a pidfd at all, so fork would gain nothing: posix_spawnp is still used
// and the Process is left without a descriptor.
constexpr u8 SUPPORT_NO_PIDFD = 3;

Error os_error(int code) { return Error::from_raw_os_error(code); }

// Every step of the child writes only through this, then aborts: nothing
// that allocates or takes a lock may run between fork and exec.
[[noreturn]] void child_fatal(Str what) {
    sys::stdio::unix::Stderr::write_fmt(
        core::fmt::format_args<"fatal runtime error: {}, aborting\n">(what));
    pal::unix::abort_internal();
}

// Parses the leading "major.minor" of the C library's version and caches the verdict. Parts
// compare as numbers, so "2.9" gives minor 9 and fails, while "2.31" passes. Text after the minor
// number is ignored, and a string without both numbers counts as too old.
bool glibc_at_least_2_24() {
    static constinit ::std::atomic<u8> cached{0};  // 0 unknown, 1 yes, 2 no
    u8 c = cached.load(::std::memory_order_relaxed);
    if (c != 0) return c == 1;
    const char* v = ::gnu_get_libc_version();
    u32 major = 0, minor = 0;
    bool ok = *v >= '0' && *v <= '9';
    while (*v >= '0' && *v <= '9') major = major * 10 + static_cast<u32>(*v++ - '0');
    if (ok && *v == '.') {
        ++v;
        ok = *v >= '0' && *v <= '9';
        while (*v >= '0' && *v <= '9') minor = minor * 10 + static_cast<u32>(*v++ - '0');
    } else {
        ok = false;
    }
    bool yes = ok && (major > 2 || (major == 2 && minor >= 24));
    cached.store(yes ? 1 : 2, ::std::memory_order_relaxed);
    return yes;
}

// A program name with a slash is run as a path; one without it is searched for in PATH, which is
// why posix_spawn_path needs to know.
bool has_slash(CStr program) {
    Slice<const u8> b = program.to_bytes();
    for (u8 c : b)
        if (c == '/') return true;
    return false;
}

// The dup2 targets of the child's three streams.
template <class F>
auto for_each_dup(const ChildPipes& p, F&& f) -> decltype(f(0, 0)) {
    // The array index doubles as the target descriptor: 0 for stdin, 1 for stdout, 2 for stderr.
    const ChildStdio* s[3] = {&p.stdin, &p.stdout, &p.stderr};
    for (int i = 0; i < 3; ++i) {
        // An inherited stream is already in place at its own number, so the callback is not run
        // for it.
        if (s[i]->kind == ChildStdio::Kind::Inherit) continue;
        // The callback returns 0 or an error number, and the first nonzero value ends the loop.
        // do_exec passes a real dup2, while posix_spawn_path merely records the action for later.
        auto r = f(s[i]->fd, i);
        if (r != 0) return r;
    }
    return 0;
}

// What the child runs after fork (or the process itself, for exec), in
// order; the first failure is the result. Nothing here allocates.
int do_exec(Command& cmd, const ChildPipes& pipes, const CStringArray* envp) {
    // dup2 leaves the target without the close-on-exec flag, so the copy at 0, 1 or 2 survives the
    // exec even when its source does not.
    int r = for_each_dup(pipes, [](int fd, int target) {
        while (::dup2(fd, target) == -1) {
            if (errno != EINTR) return errno;
        }
        return 0;
    });
    if (r != 0) return r;
    // Root and directory first: changing root needs the privilege that the
    // identity change below gives up.
    if (cmd.get_chroot().is_some() && ::chroot((*cmd.get_chroot()).as_ptr()) == -1) return errno;
    // Runs after chroot, so an absolute directory is looked up inside the new root.
    if (cmd.get_cwd().is_some() && ::chdir((*cmd.get_cwd()).as_ptr()) == -1) return errno;
    // The identity changes go from groups to group ID to user ID. Once setuid has given up root,
    // the process may no longer change its groups, so moving setuid earlier would make the others
    // fail.
    if (cmd.get_groups().is_some()) {
        const Vec<u32>& g = *cmd.get_groups();
        if (::setgroups(g.len(), reinterpret_cast<const gid_t*>(g.as_ptr())) == -1) return errno;
    }
    if (cmd.get_gid().is_some() && ::setgid(*cmd.get_gid()) == -1) return errno;
    if (cmd.get_uid().is_some()) {
        // Drop supplementary groups too, unless the caller chose them; an
        // unprivileged parent cannot, and keeps its own.
        if (cmd.get_groups().is_none() && ::setgroups(0, nullptr) == -1 && errno != EPERM)
            return errno;
        if (::setuid(*cmd.get_uid()) == -1) return errno;
    }
    // A pgroup of 0 makes the process the leader of a new group whose ID is its own PID.
    if (cmd.get_pgroup().is_some() && ::setpgid(0, *cmd.get_pgroup()) == -1) return errno;
    if (cmd.get_setsid() && ::setsid() == -1) return errno;
    // An ignored signal stays ignored across exec, so without this reset the new program could
    // inherit an ignored SIGPIPE. The reset is skipped once a policy was chosen explicitly.
    if (!pal::unix::SIGPIPE_POLICY_EXPLICIT.load(::std::memory_order_relaxed) &&
        ::signal(SIGPIPE, SIG_DFL) == SIG_ERR)
        return errno;
    // The closures run in order after the identity, directory and signal changes, and still see
    // the old environ. The first error stops the sequence; one that carries no OS code is reported
    // as EINVAL.
    Vec<common::PreExec>& closures = cmd.closures();
    for (usize i = 0; i < closures.len(); ++i) {
        core::dyn::Ref<common::PreExecVTable> f = closures[i].as_ref();
        io::Result<void> res = f.vtable->call(f.data);
        if (res.is_err()) return res.error().raw_os_error().unwrap_or(EINVAL);
    }
    // execvp takes both the new program's environment and the PATH it searches from environ, so
    // the pointer is switched before the call. Reaching the next line means that execvp failed;
    // errno is saved first and the pointer put back, which matters for exec, whose process carries
    // on. Earlier steps such as dup2 and chdir are not undone.
    char** old_environ = environ;
    if (envp != nullptr) environ = const_cast<char**>(envp->as_ptr());
    ::execvp(cmd.get_program_cstr().as_ptr(), cmd.get_argv().as_ptr());
    int err = errno;
    environ = old_environ;
    return err;
}

// Declines (none) when an option needs fork and exec.
io::Result<Option<Process>> posix_spawn_path(Command& cmd, const ChildPipes& pipes,
                                             const CStringArray* envp) {
    using R = io::Result<Option<Process>>;
    // The attributes and file actions used below have no step for setting these IDs, so such a
    // command is left to do_exec.
    if (cmd.get_uid().is_some() || cmd.get_gid().is_some()) return R(Ok(Option<Process>(None)));
    // posix_spawnp searches the parent's PATH, whereas do_exec searches the child's. With a
    // changed PATH, "ls" is therefore declined here, while "./ls" needs no search and may
    // continue.
    if (cmd.env().have_changed_path() && !has_slash(cmd.get_program_cstr()))
        return R(Ok(Option<Process>(None)));
    if (cmd.has_closures() || cmd.get_groups().is_some() || cmd.get_chroot().is_some())
        return R(Ok(Option<Process>(None)));
    // Stays unknown for a command that asks for no pidfd; such a command skips the probe and goes
    // to plain posix_spawnp.
    u8 support = SUPPORT_UNKNOWN;
    if (cmd.get_create_pidfd()) {
        support = PIDFD_SPAWN_SUPPORT.load(::std::memory_order_relaxed);
        if (support == SUPPORT_FORK_EXEC) return R(Ok(Option<Process>(None)));
        if (support == SUPPORT_UNKNOWN) {
            // Opening a pidfd on this very process tests kernel support without needing a child.
            auto probe = PidFd::open(::getpid());
            if (probe.is_err()) {
                // Running out of descriptors says nothing about what the kernel supports, so the
                // error is returned and no verdict is cached.
                if (probe.error().raw_os_error().unwrap_or(0) == EMFILE)
                    return Err(::std::move(probe.error()));
                support = SUPPORT_NO_PIDFD;
            } else {
                auto pid = probe.value().pid();
                // The weak symbol's address is null when the C library lacks the function. Reading
                // a PID back from the descriptor must work too, because that is how the child's
                // PID is learned after pidfd_spawnp.
                if (&zelk_pidfd_spawnp == nullptr || pid.is_err()) {
                    support = SUPPORT_FORK_EXEC;
                } else {
                    int me = ::getpid();
                    if (pid.value() != me)
                        core::panicking::assert_failed(
                            core::panicking::AssertKind::Eq, pid.value(), me,
                            &static_cast<const core::fmt::Arguments&>(
                                core::fmt::Arguments::from_str("sanity check")));
                    support = SUPPORT_SPAWN;
                }
            }
            PIDFD_SPAWN_SUPPORT.store(support, ::std::memory_order_relaxed);
            if (support == SUPPORT_FORK_EXEC) return R(Ok(Option<Process>(None)));
        }
    }
    // On an older or unrecognised C library, fork_exec does the work, because its child reports an
    // exec failure explicitly.
    if (!glibc_at_least_2_24()) return R(Ok(Option<Process>(None)));
    // The same function may exist under either name; the pointer is null when both are absent,
    // which matters just for a command that sets a directory.
    auto addchdir = &zelk_addchdir_np != nullptr ? &zelk_addchdir_np : &zelk_addchdir;
    if (cmd.get_cwd().is_some() && addchdir == nullptr) return R(Ok(Option<Process>(None)));

    struct Attrs {
        posix_spawnattr_t a;
        // Set once init has succeeded, so that an early return destroys exactly what was
        // initialised. Actions works the same way.
        bool live = false;
        ~Attrs() {
            if (live) ::posix_spawnattr_destroy(&a);
        }
    } attrs;
    struct Actions {
        posix_spawn_file_actions_t a;
        bool live = false;
        ~Actions() {
            if (live) ::posix_spawn_file_actions_destroy(&a);
        }
    } actions;
    // The posix_spawn family returns the error number instead of setting errno, so r goes straight
    // to os_error here and below.
    int r = ::posix_spawnattr_init(&attrs.a);
    if (r != 0) return Err(os_error(r));
    attrs.live = true;
    r = ::posix_spawn_file_actions_init(&actions.a);
    if (r != 0) return Err(os_error(r));
    actions.live = true;
    // Actions run in the child in the order they are added: streams first, then the directory, as
    // in do_exec.
    r = for_each_dup(pipes, [&](int fd, int target) {
        return ::posix_spawn_file_actions_adddup2(&actions.a, fd, target);
    });
    if (r != 0) return Err(os_error(r));
    if (cmd.get_cwd().is_some()) {
        r = addchdir(&actions.a, (*cmd.get_cwd()).as_ptr());
        if (r != 0) return Err(os_error(r));
    }
    short flags = 0;
    // The stored group has no effect without its flag. The flags are collected here and applied
    // together by one setflags call.
    if (cmd.get_pgroup().is_some()) {
        flags |= POSIX_SPAWN_SETPGROUP;
        r = ::posix_spawnattr_setpgroup(&attrs.a, *cmd.get_pgroup());
        if (r != 0) return Err(os_error(r));
    }
    if (!pal::unix::SIGPIPE_POLICY_EXPLICIT.load(::std::memory_order_relaxed)) {
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, SIGPIPE);
        r = ::posix_spawnattr_setsigdefault(&attrs.a, &set);
        if (r != 0) return Err(os_error(r));
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (cmd.get_setsid()) flags |= 0x80;
    r = ::posix_spawnattr_setflags(&attrs.a, flags);
    if (r != 0) return Err(os_error(r));

    pid_t pid = -1;
    Option<PidFd> pidfd;
    {
        // Held over the spawn call, since environ may be what is passed and PATH is read from it
        // too; a concurrent change could move the strings while they are being read.
        auto guard = sys::env::unix::env_read_lock();
        char* const* env = envp != nullptr ? envp->as_ptr() : environ;
        if (cmd.get_create_pidfd() && support == SUPPORT_SPAWN) {
            int fd = -1;
            r = zelk_pidfd_spawnp(&fd, cmd.get_program_cstr().as_ptr(), &actions.a, &attrs.a,
                                  cmd.get_argv().as_ptr(), env);
            // The C library has the function but the kernel does not support it. No child exists
            // yet, so declining is harmless, and the stored verdict sends later pidfd requests to
            // fork_exec at once.
            if (r == ENOSYS) {
                PIDFD_SPAWN_SUPPORT.store(SUPPORT_FORK_EXEC, ::std::memory_order_relaxed);
                return R(Ok(Option<Process>(None)));
            }
            if (r != 0) return Err(os_error(r));
            // pidfd_spawnp yields a descriptor and no PID, so the PID is asked of the descriptor.
            PidFd p = PidFd::from_raw_fd(fd);
            auto got = p.pid();
            if (got.is_err())
                return Err(Error::new_(got.error().kind(),
                                       "pidfd_spawnp succeeded but the child's PID could not be "
                                       "obtained"));
            pid = got.value();
            pidfd = Some(::std::move(p));
        } else {
            r = ::posix_spawnp(&pid, cmd.get_program_cstr().as_ptr(), &actions.a, &attrs.a,
                               cmd.get_argv().as_ptr(), env);
            if (r != 0) return Err(os_error(r));
        }
    }
    return Ok(Some(Process(pid, ::std::move(pidfd))));
}

// The child hands its own process descriptor to the parent.
void send_pidfd(int sock) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    // The union gives the byte buffer the alignment that a cmsghdr needs.
    union {
        cmsghdr hdr;
        u8 buf[CMSG_SPACE(sizeof(int))];
    } control;
    __builtin_memset(&control, 0, sizeof control);
    // The message has no payload, just the descriptor as control data, so a successful sendmsg
    // returns 0 and any other result is fatal.
    iovec iov{nullptr, 0};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // If the pidfd could not be opened, the message is still sent, without control data. The
    // parent waits for exactly one message here and would otherwise take the error record for it.
    if (fd >= 0) {
        msg.msg_control = control.buf;
        msg.msg_controllen = sizeof control.buf;
        cmsghdr* h = CMSG_FIRSTHDR(&msg);
        h->cmsg_level = SOL_SOCKET;
        h->cmsg_type = SCM_RIGHTS;
        h->cmsg_len = CMSG_LEN(sizeof(int));
        __builtin_memcpy(CMSG_DATA(h), &fd, sizeof fd);
    }
    ssize_t n = pal::unix::cvt_r([&] { return ::sendmsg(sock, &msg, 0); });
    if (n != 0) {
        io::Result<usize> res = n == -1 ? io::Result<usize>(Err(Error::last_os_error()))
                                        : io::Result<usize>(Ok(usize(n)));
        sys::stdio::unix::Stderr::write_fmt(
            core::fmt::format_args<
                "fatal runtime error: failed to communicate with parent process. {:?}, aborting\n">(
                res));
        pal::unix::abort_internal();
    }
}

// Takes the message that send_pidfd sends. None means that no descriptor arrived, and the Process
// then works by PID alone.
Option<PidFd> recv_pidfd(int sock) {
    union {
        cmsghdr hdr;
        u8 buf[24];
    } control;
    __builtin_memset(&control, 0, sizeof control);
    iovec iov{nullptr, 0};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.buf;
    msg.msg_controllen = sizeof control.buf;
    // The flag makes the received descriptor close-on-exec from the start, so a child started by
    // another thread at that moment does not inherit it.
    ssize_t n = pal::unix::cvt_r([&] { return ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC); });
    if (n == -1 || msg.msg_controllen < 16) return None;
    cmsghdr* h = CMSG_FIRSTHDR(&msg);
    if (h == nullptr || h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS ||
        h->cmsg_len != CMSG_LEN(sizeof(int)))
        return None;
    int fd;
    __builtin_memcpy(&fd, CMSG_DATA(h), sizeof fd);
    return Some(PidFd::from_raw_fd(fd));
}

// Collects a child whose start has failed, so that it does not linger as a zombie.
void reap_or_panic(Process& p) {
    if (p.wait().is_err()) core::panicking::panic("wait() should either return Ok or panic");
}

// Forks, lets the child run do_exec, and waits on the socket pair for the outcome. A failure
// arrives as one 8-byte record: the error number, high byte first, then "NOEX". ENOENT, which is
// 2, travels as 0, 0, 0, 2, 'N', 'O', 'E', 'X'.
io::Result<Process> fork_exec(Command& cmd, const ChildPipes& pipes, const CStringArray* envp) {
    int chan[2];
    // SOCK_SEQPACKET keeps message boundaries, so the record arrives whole. SOCK_CLOEXEC makes a
    // successful exec close the child's end, and that is the success signal.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, chan) == -1)
        return Err(Error::last_os_error());
    FileDesc input = FileDesc::from_raw_fd(chan[0]);
    FileDesc output = FileDesc::from_raw_fd(chan[1]);
    pid_t pid;
    {
        // The read lock keeps other threads from changing the environment during the fork, so the
        // child gets a consistent copy. The child never leaves this block: it ends in exec, an
        // abort or _exit.
        auto guard = sys::env::unix::env_read_lock();
        pid = ::fork();
        if (pid == 0) {
            // The child: a panic from here on aborts, and the lock stays taken.
            panicking::panic_count::GLOBAL_PANIC_COUNT.fetch_or(
                panicking::panic_count::ALWAYS_ABORT_FLAG, ::std::memory_order_relaxed);
            ::close(chan[0]);
            if (cmd.get_create_pidfd()) send_pidfd(chan[1]);
            u32 code = static_cast<u32>(do_exec(cmd, pipes, envp));
            // A closure's error may carry code 0, which would read as "no error" in the parent, so
            // it is replaced by EINVAL.
            if (code == 0) code = EINVAL;
            u8 bytes[8] = {static_cast<u8>(code >> 24),
                           static_cast<u8>(code >> 16),
                           static_cast<u8>(code >> 8),
                           static_cast<u8>(code),
                           'N',
                           'O',
                           'E',
                           'X'};
            if (::write(chan[1], bytes, 8) != 8)
                child_fatal("assertion failed: output.write(&bytes).is_ok()");
            ::_exit(1);
        }
    }
    if (pid == -1) return Err(Error::last_os_error());
    { FileDesc drop = ::std::move(output); }
    // The parent's copy of the sending end is closed just above; while it stayed open, recv below
    // would never see end of file.
    Option<PidFd> pidfd;
    // Must come before the loop: the descriptor message is empty, and recv would return 0 for it,
    // which the loop takes for a successful exec.
    if (cmd.get_create_pidfd()) pidfd = recv_pidfd(input.as_raw_fd());
    Process p(pid, ::std::move(pidfd));
    u8 bytes[8];
    for (;;) {
        ssize_t n = ::recv(input.as_raw_fd(), bytes, 8, 0);
        // End of file: the exec closed the child's end without a record having been sent.
        if (n == 0) return Ok(::std::move(p));
        if (n == 8) {
            if (__builtin_memcmp(bytes + 4, "NOEX", 4) != 0) {
                reap_or_panic(p);
                Slice<const u8> got{bytes, 8};
                core::panicking::assert_failed(
                    core::panicking::AssertKind::Eq, Slice<const u8>{bytes + 4, 4},
                    Slice<const u8>{reinterpret_cast<const u8*>("NOEX"), 4},
                    &static_cast<const core::fmt::Arguments&>(
                        core::fmt::format_args<"Validation on the CLOEXEC pipe failed: {:?}">(
                            got)));
            }
            reap_or_panic(p);
            u32 code = (u32(bytes[0]) << 24) | (u32(bytes[1]) << 16) | (u32(bytes[2]) << 8) |
                       u32(bytes[3]);
            return Err(os_error(static_cast<int>(code)));
        }
        if (n == -1) {
            Error e = Error::last_os_error();
            if (e.raw_os_error().unwrap_or(0) == EINTR) continue;
            reap_or_panic(p);
            core::panicking::panic_fmt(core::fmt::format_args<"the CLOEXEC pipe failed: {:?}">(e));
        }
        reap_or_panic(p);
        core::panicking::panic("short read on the CLOEXEC pipe");
    }
}

// Indexed by signal number in Linux's common numbering, so entry 9 is SIGKILL; both users check
// the range 1 to 31 first.
constexpr Str SIGNAL_NAMES[32] = {
    "",          "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
    "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
    "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPWR",  "SIGSYS"};

struct SignalName {
    i32 signal;
};
// Writes the name with a leading space, or nothing outside 1 to 31. Signal 9 thus prints as
// "signal: 9 (SIGKILL)" and signal 34 as "signal: 34".
core::fmt::Result fmt_display(const SignalName& s, core::fmt::Formatter& f) {
    if (s.signal < 1 || s.signal > 31) return core::fmt::OK;
    return f.write_fmt(core::fmt::format_args<" ({})">(SIGNAL_NAMES[s.signal]));
}

}  // namespace

Str signal_name(i32 signal) { return signal >= 1 && signal <= 31 ? SIGNAL_NAMES[signal] : Str(""); }

// Decodes the raw status. 0x0300 has zero low bits and gives "exit status: 3"; 0x8B is signal 11
// plus the 0x80 core bit; 0x137F is a stop by signal 19; 0xFFFF means continued. A value that fits
// no case, such as 0xFF, is printed raw as "255 0xff".
core::fmt::Result fmt_display(const ExitStatus& s, core::fmt::Formatter& f) {
    if (s.exited()) return f.write_fmt(core::fmt::format_args<"exit status: {}">(*s.code()));
    if (s.signaled()) {
        i32 sig = *s.signal();
        if (s.core_dumped())
            return f.write_fmt(
                core::fmt::format_args<"signal: {}{} (core dumped)">(sig, SignalName{sig}));
        return f.write_fmt(core::fmt::format_args<"signal: {}{}">(sig, SignalName{sig}));
    }
    if (s.stopped()) {
        i32 sig = *s.stopped_signal();
        return f.write_fmt(core::fmt::format_args<"stopped (not terminated) by signal: {}{}">(
            sig, SignalName{sig}));
    }
    if (s.continued()) return f.write_str("continued (WIFCONTINUED)");
    return f.write_fmt(
        core::fmt::format_args<"unrecognised wait status: {} {:#x}">(s.into_raw(), s.into_raw()));
}

core::fmt::Result fmt_debug(const ExitStatus& s, core::fmt::Formatter& f) {
    return f.debug_tuple("unix_wait_status").field(s.into_raw()).finish();
}

io::Result<void> Process::send_signal(i32 signal) {
    // Once the child is reaped, the kernel may give its PID to another process, so nothing is sent
    // and the call succeeds.
    if (status_.is_some()) return Ok();
    // A pidfd keeps referring to the same process, while a bare PID is just a number, so the
    // descriptor is preferred whenever there is one.
    if (pidfd_.is_some()) return (*pidfd_).send_signal(signal);
    if (::kill(pid_, signal) == -1) return Err(Error::last_os_error());
    return Ok();
}

io::Result<void> Process::kill() { return send_signal(SIGKILL); }

io::Result<void> Process::send_process_group_signal(i32 signal) {
    if (status_.is_some()) return Ok();
    if (pidfd_.is_some())
        return (*pidfd_).send_signal(signal, pal::unix::linux::pidfd::PIDFD_SIGNAL_PROCESS_GROUP);
    // Uses the child's PID as the group ID, which holds when the child leads its own group, for
    // example after a pgroup of 0 or setsid.
    if (::killpg(pid_, signal) == -1) return Err(Error::last_os_error());
    return Ok();
}

// Blocks until the child ends. The kernel hands out an exit status once, so it is stored, and
// later calls to wait or try_wait return the same value.
io::Result<ExitStatus> Process::wait() {
    if (status_.is_some()) return Ok(ExitStatus(*status_));
    i32 status;
    if (pidfd_.is_some()) {
        auto r = (*pidfd_).wait();
        if (r.is_err()) return Err(::std::move(r.error()));
        status = r.value();
    } else {
        int st = 0;
        while (::waitpid(pid_, &st, 0) == -1) {
            if (errno != EINTR) return Err(Error::last_os_error());
        }
        status = st;
    }
    status_ = Some(status);
    return Ok(ExitStatus(status));
}

// Like wait but without blocking: None means that the child is still running. Nothing is stored in
// that case, so the call can be repeated.
io::Result<Option<ExitStatus>> Process::try_wait() {
    if (status_.is_some()) return Ok(Some(ExitStatus(*status_)));
    i32 status;
    if (pidfd_.is_some()) {
        auto r = (*pidfd_).try_wait();
        if (r.is_err()) return Err(::std::move(r.error()));
        if (r.value().is_none()) return Ok(Option<ExitStatus>(None));
        status = *r.value();
    } else {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == -1) return Err(Error::last_os_error());
        if (r == 0) return Ok(Option<ExitStatus>(None));
        status = st;
    }
    status_ = Some(status);
    return Ok(Some(ExitStatus(status)));
}

io::Result<Spawned> spawn(Command& cmd, const Stdio& default_plan, bool needs_stdin) {
    // Owns the strings that env points into, so it has to live until both start routes are done.
    // With none, the child gets the current environ.
    Option<CStringArray> envp = cmd.capture_env();
    // Checked after capture_env and before anything is started, because a string with an inner NUL
    // would reach the child cut short.
    if (cmd.saw_nul()) return Err(Error::from_static_message(ce::NUL_IN_PROVIDED_DATA));
    StdioPipes ours;
    ChildPipes theirs;
    auto io = cmd.setup_io(default_plan, needs_stdin, ours, theirs);
    if (io.is_err()) return Err(::std::move(io.error()));
    const CStringArray* env = envp.is_some() ? &*envp : nullptr;
    auto fast = posix_spawn_path(cmd, theirs, env);
    if (fast.is_err()) return Err(::std::move(fast.error()));
    if (fast.value().is_some()) return Ok(Spawned{::std::move(*fast.value()), ::std::move(ours)});
    auto slow = fork_exec(cmd, theirs, env);
    if (slow.is_err()) return Err(::std::move(slow.error()));
    return Ok(Spawned{::std::move(slow.value()), ::std::move(ours)});
}

// On success do_exec does not return. On failure the caller's process goes on with environ
// restored, but with the streams, directory or identity as far as do_exec had already changed
// them.
Error exec(Command& cmd, const Stdio& default_plan) {
    Option<CStringArray> envp = cmd.capture_env();
    if (cmd.saw_nul()) return Error::from_static_message(ce::NUL_IN_PROVIDED_DATA);
    StdioPipes ours;
    ChildPipes theirs;
    auto io = cmd.setup_io(default_plan, true, ours, theirs);
    if (io.is_err()) return ::std::move(io.error());
    int code;
    {
        // The write lock: `environ` points at our array until exec, and no
        // other thread may walk it meanwhile; do_exec restores it on failure.
        auto guard = sys::env::unix::env_write_lock();
        code = do_exec(cmd, theirs, envp.is_some() ? &*envp : nullptr);
    }
    // Keeps the returned error from carrying code 0, which a failing closure can produce.
    return os_error(code == 0 ? EINVAL : code);
}

io::Result<void> read_output(FileDesc out, Vec<u8>& out_buf, FileDesc err, Vec<u8>& err_buf) {
    // Both ends must not block: after draining one pipe, read_to_end has to come back with EAGAIN
    // so that the other gets its turn.
    auto r = out.set_nonblocking(true);
    if (r.is_err()) return r;
    r = err.set_nonblocking(true);
    if (r.is_err()) return r;
    pollfd fds[2] = {{out.as_raw_fd(), POLLIN, 0}, {err.as_raw_fd(), POLLIN, 0}};
    FileDesc* descs[2] = {&out, &err};
    Vec<u8>* bufs[2] = {&out_buf, &err_buf};
    for (;;) {
        // Waits without a timeout until at least one pipe has data or was closed by its writers;
        // an interrupting signal just restarts the wait.
        while (::poll(fds, 2, -1) == -1) {
            if (errno != EINTR) return Err(Error::last_os_error());
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            auto got = descs[i]->read_to_end(*bufs[i]);
            // Success means end of file on this stream. With a single stream left there is nothing
            // to alternate with, so the other is set back to blocking and read to its end; 1 - i
            // picks its descriptor and buffer.
            if (got.is_ok()) {
                FileDesc& other = *descs[1 - i];
                auto b = other.set_nonblocking(false);
                if (b.is_err()) return b;
                auto rest = other.read_to_end(*bufs[1 - i]);
                if (rest.is_err()) return Err(::std::move(rest.error()));
                return Ok();
            }
            // EAGAIN means that the pipe is empty for now but still open, so the loop polls again;
            // other errors end the call.
            if (got.error().raw_os_error().unwrap_or(0) != EAGAIN)
                return Err(::std::move(got.error()));
        }
    }
}

SpawnSupport pidfd_spawn_support() {
    return static_cast<SpawnSupport>(PIDFD_SPAWN_SUPPORT.load(::std::memory_order_relaxed));
}

}  // namespace zelk::std::sys::process::unix::unix
