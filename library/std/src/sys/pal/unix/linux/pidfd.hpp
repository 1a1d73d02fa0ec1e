// A process descriptor: signals and waits that name the process itself, so
// they cannot reach a recycled process ID.
#pragma once

#include "std/src/sys/fd/unix.hpp"

namespace zelk::std::sys::pal::unix::linux::pidfd {

// pidfd_send_signal flag: signal the whole process group.
inline constexpr u32 PIDFD_SIGNAL_PROCESS_GROUP = 4;

class PidFd {
public:
    explicit PidFd(fd::unix::FileDesc fd) : fd_(::std::move(fd)) {}
    static PidFd from_raw_fd(i32 fd) { return PidFd(fd::unix::FileDesc::from_raw_fd(fd)); }

    // pidfd_open(pid, 0).
    ZELK_EXPORT static io::Result<PidFd> open(i32 pid);

    ZELK_EXPORT io::Result<void> send_signal(i32 signal, u32 flags = 0) const;
    io::Result<void> kill() const { return send_signal(9); }
    // waitid(P_PIDFD) as a raw wait status; none when WNOHANG found nothing.
    // After ECHILD (someone else reaped it) the kernel's exit record is used
    // when it has one; otherwise ECHILD is the result.
    ZELK_EXPORT io::Result<Option<i32>> waitid(i32 flags) const;
    ZELK_EXPORT io::Result<Option<i32>> try_wait() const;
    ZELK_EXPORT io::Result<i32> wait() const;
    // The process ID the descriptor refers to.
    ZELK_EXPORT io::Result<i32> pid() const;

    i32 as_raw_fd() const { return fd_.as_raw_fd(); }
    const fd::unix::FileDesc& as_inner() const { return fd_; }
    fd::unix::FileDesc into_inner() && { return ::std::move(fd_); }

private:
    fd::unix::FileDesc fd_;
};

// PidFd { fd: N }.
ZELK_EXPORT core::fmt::Result fmt_debug(const PidFd& p, core::fmt::Formatter& f);

}  // namespace zelk::std::sys::pal::unix::linux::pidfd
