// Starting, waiting for and signalling a child, and its wait status.
#pragma once

#include "std/src/sys/pal/unix/linux/pidfd.hpp"
#include "std/src/sys/process/unix/common.hpp"

namespace zelk::std::sys::process::unix::unix {

using common::Command;
using common::Stdio;
using common::StdioPipes;
using pal::unix::linux::pidfd::PidFd;

// A raw wait status in waitpid's encoding.
class ExitStatus {
public:
    constexpr explicit ExitStatus(i32 raw) : raw_(raw) {}
    constexpr i32 into_raw() const { return raw_; }
    constexpr bool exited() const { return (raw_ & 0x7F) == 0; }
    constexpr bool signaled() const { return (raw_ & 0x7F) != 0 && (raw_ & 0x7F) != 0x7F; }
    constexpr bool stopped() const { return (raw_ & 0xFF) == 0x7F; }
    constexpr bool continued() const { return raw_ == 0xFFFF; }
    constexpr bool success() const { return raw_ == 0; }
    Option<i32> code() const {
        if (!exited()) return None;
        return Some((raw_ >> 8) & 0xFF);
    }
    Option<i32> signal() const {
        if (!signaled()) return None;
        return Some(raw_ & 0x7F);
    }
    constexpr bool core_dumped() const { return signaled() && (raw_ & 0x80) != 0; }
    Option<i32> stopped_signal() const {
        if (!stopped()) return None;
        return Some((raw_ >> 8) & 0xFF);
    }

private:
    i32 raw_;
};

// "SIGKILL" for signals 1 to 31, empty otherwise.
ZELK_EXPORT Str signal_name(i32 signal);
// Display: "exit status: 3", "signal: 9 (SIGKILL)", ...
ZELK_EXPORT core::fmt::Result fmt_display(const ExitStatus& s, core::fmt::Formatter& f);
// unix_wait_status(256).
ZELK_EXPORT core::fmt::Result fmt_debug(const ExitStatus& s, core::fmt::Formatter& f);

// A started child: its ID, its status once reaped, and its descriptor.
class Process {
public:
    Process(i32 pid, Option<PidFd> pidfd) : pid_(pid), pidfd_(::std::move(pidfd)) {}
    i32 id() const { return pid_; }
    ZELK_EXPORT io::Result<void> kill();
    ZELK_EXPORT io::Result<void> send_signal(i32 signal);
    ZELK_EXPORT io::Result<void> send_process_group_signal(i32 signal);
    ZELK_EXPORT io::Result<ExitStatus> wait();
    ZELK_EXPORT io::Result<Option<ExitStatus>> try_wait();
    const Option<PidFd>& pidfd() const { return pidfd_; }
    Option<PidFd> take_pidfd() { return pidfd_.take(); }

private:
    i32 pid_;
    Option<i32> status_;
    Option<PidFd> pidfd_;
};

struct Spawned {
    Process process;
    StdioPipes pipes;
};

// Starts the command: posix_spawn when nothing rules it out, otherwise fork
// and exec with an error record from the child.
ZELK_EXPORT io::Result<Spawned> spawn(Command& cmd, const Stdio& default_plan, bool needs_stdin);
// Replaces the current process; returns only on failure.
ZELK_EXPORT io::Error exec(Command& cmd, const Stdio& default_plan);

// Reads both pipes to their ends together, so that a child blocked on a
// full pipe never stalls the other. Both descriptors are closed.
ZELK_EXPORT io::Result<void> read_output(fd::unix::FileDesc out, Vec<u8>& out_buf,
                                         fd::unix::FileDesc err, Vec<u8>& err_buf);

// How spawning goes on this machine; for tests.
enum class SpawnSupport : u8 { Unknown = 0, PidfdSpawn = 1, ForkExec = 2, NoPidfd = 3 };
ZELK_EXPORT SpawnSupport pidfd_spawn_support();

}  // namespace zelk::std::sys::process::unix::unix
