/*
 * Opens a process descriptor and makes the signal, wait and process ID calls that act on it; a
 * failing system call comes back as an error built from errno. Both try_wait and wait go through
 * waitid, which turns the kernel's siginfo_t into a wait status. When the process was already
 * reaped, waitid queries the descriptor through an ioctl, and pid uses the same ioctl with another
 * mask bit.
 */
#include "std/src/sys/pal/unix/linux/pidfd.hpp"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/src/panicking.hpp"

// Weak, so the program still links when the C library lacks it; the address is then null and must
// be tested before a call.
extern "C" [[gnu::weak]] int pidfd_getpid(int fd);

namespace zelk::std::sys::pal::unix::linux::pidfd {

namespace {

using io::Error;

constexpr int ID_PIDFD = 3;
constexpr unsigned long PIDFD_GET_INFO = 0xC040FF0B;
constexpr u64 PIDFD_INFO_PID = 1;
constexpr u64 PIDFD_INFO_EXIT = 8;

// The ioctl exchanges this record with the kernel by offset, so field order and widths are fixed:
// 2 * 8 + 11 * 4 + 4 = 64 bytes.
struct PidfdInfo {
    u64 mask;
    u64 cgroupid;
    u32 pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    i32 exit_code;
};
static_assert(sizeof(PidfdInfo) == 64);

// The wait status (waitpid's encoding) of a waitid record.
i32 wait_status(const siginfo_t& si) {
    // Exit code 3 gives 0x0300, death by signal 9 gives 9, signal 11 with a core dump gives 0x8B,
    // and a stop by signal 19 gives 0x137F.
    i32 status = si.si_status;
    switch (si.si_code) {
        case CLD_EXITED:
            return (status & 0xFF) << 8;
        case CLD_KILLED:
            return status;
        case CLD_DUMPED:
            return status | 0x80;
        case CLD_TRAPPED:
        case CLD_STOPPED:
            return ((status & 0xFF) << 8) + 0x7F;
        case CLD_CONTINUED:
            return 0xFFFF;
        default:
            core::panicking::panic(
                "internal error: entered unreachable code: waitid() should only return the above "
                "codes");
    }
}

}  // namespace

io::Result<PidFd> PidFd::open(i32 pid) {
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return Err(Error::last_os_error());
    return Ok(PidFd::from_raw_fd(static_cast<i32>(fd)));
}

io::Result<void> PidFd::send_signal(i32 signal, u32 flags) const {
    if (::syscall(SYS_pidfd_send_signal, fd_.as_raw_fd(), signal, nullptr, flags) < 0)
        return Err(Error::last_os_error());
    return Ok();
}

io::Result<Option<i32>> PidFd::waitid(i32 flags) const {
    siginfo_t si;
    // WNOHANG can succeed with nothing to report; si_pid must then read 0 for the test below.
    __builtin_memset(&si, 0, sizeof si);
    if (::waitid(static_cast<idtype_t>(ID_PIDFD), static_cast<id_t>(fd_.as_raw_fd()), &si, flags) ==
        -1) {
        // Taken before the ioctl, which may overwrite errno, so a missing exit record still
        // reports ECHILD.
        Error err = Error::last_os_error();
        if (err.raw_os_error().unwrap_or(0) != ECHILD) return Err(::std::move(err));
        // Reaped elsewhere: only an exit record the kernel kept will do; the
        // ioctl also succeeds for a live process, without the exit bit.
        PidfdInfo info{};
        info.mask = PIDFD_INFO_EXIT;
        if (::ioctl(fd_.as_raw_fd(), PIDFD_GET_INFO, &info) == 0 &&
            (info.mask & PIDFD_INFO_EXIT) != 0)
            return Ok(Some(info.exit_code));
        return Err(::std::move(err));
    }
    if (si.si_pid == 0) return Ok(Option<i32>(None));
    return Ok(Some(wait_status(si)));
}

io::Result<Option<i32>> PidFd::try_wait() const { return waitid(WEXITED | WNOHANG); }

io::Result<i32> PidFd::wait() const {
    // Without WNOHANG a successful call has waited for the exit, so none is unreachable.
    auto r = waitid(WEXITED);
    if (r.is_err()) return Err(::std::move(r.error()));
    if (r.value().is_none())
        core::panicking::panic(
            "internal error: entered unreachable code: waitid with WEXITED should not return "
            "None");
    return Ok(*r.value());
}

io::Result<i32> PidFd::pid() const {
    PidfdInfo info{};
    info.mask = PIDFD_INFO_PID;
    if (::ioctl(fd_.as_raw_fd(), PIDFD_GET_INFO, &info) == 0) return Ok(static_cast<i32>(info.pid));
    Error err = Error::last_os_error();
    // Only these two errors lead to the C library's function; otherwise, or when its address is
    // null, the ioctl's own error is returned.
    if ((err.raw_os_error().unwrap_or(0) == EINVAL || err.raw_os_error().unwrap_or(0) == ENOTTY) &&
        &pidfd_getpid != nullptr) {
        int pid = pidfd_getpid(fd_.as_raw_fd());
        if (pid < 0) return Err(Error::last_os_error());
        return Ok(pid);
    }
    return Err(::std::move(err));
}

core::fmt::Result fmt_debug(const PidFd& p, core::fmt::Formatter& f) {
    return f.debug_struct("PidFd").field("fd", p.as_raw_fd()).finish();
}

}  // namespace zelk::std::sys::pal::unix::linux::pidfd
