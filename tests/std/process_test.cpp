// Commands and children: every stream plan, environment changes, the working
// directory, both spawn strategies and their errors, signals, core dumps,
// output on both pipes, process descriptors, exec, and what the texts say.
// Children are host tools (/bin/sh and friends), which also run under an
// emulated test binary; every test ends with no child left behind.
#include "std/src/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/format_to_string.hpp"
#include "std/ffi/os_bytes.hpp"
#include "support/panic.hpp"
#include "support/program.hpp"

namespace {

namespace zp = zelk::std::process;
namespace sysproc = zelk::std::sys::process::unix::unix;
using zelk::core::fmt::format_args;
using zelk::core::io::ErrorKind;
using zelk::std::io::Error;
using zelk_test::format;
using zelk_test::os;

// Copies by length and not up to a NUL, so binary output survives and can be compared with a
// std::string.
std::string text(const zelk::Vec<zelk::u8>& v) {
    return std::string(reinterpret_cast<const char*>(v.as_ptr()), v.len());
}

// Sets no streams, environment or directory, so a test adds just the settings it is about. The
// script is one argument after -c and may hold several commands.
zp::Command sh(const char* script) {
    zp::Command c("/bin/sh");
    c.arg(os("-c")).arg(os(script));
    return c;
}

// No child of this process exists any more, reaped or not.
void expect_no_children() {
    // WNOWAIT looks without reaping and WNOHANG does not block. A running child gives 0 and an
    // exited one is reported with its pid, so both fail the check. Just -1 with ECHILD means that
    // there is no child at all.
    siginfo_t si{};
    errno = 0;
    int r = waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_EQ(r, -1) << "a child is left, pid " << si.si_pid;
    EXPECT_EQ(errno, ECHILD);
}

// Takes the command by reference, so a caller can set it up first and run it in one line. output()
// captures both streams unless the command has its own setting for one.
zp::Output run_output(zp::Command& c) {
    auto r = c.output();
    EXPECT_TRUE(r.is_ok()) << format(format_args<"{}">(r.error()));
    return std::move(r.value());
}

TEST(ExitStatus, Texts) {
    // Raw statuses as wait reports them on Linux. The low 7 bits hold a terminating signal and
    // 0x80 marks a core dump. A low byte of 0x7F means stopped, with the signal in the next byte.
    // If the low 7 bits are 0, the next byte is the exit code.
    struct Case {
        int raw;
        // 0x137F splits into 0x7F, stopped, and 0x13 = 19, SIGSTOP. 0x1FF fits no kind, because
        // its low byte is 0xFF and the whole is not 0xFFFF, so the number is printed. Signal 40
        // has no name and appears bare.
        const char* display;
    } cases[] = {
        {9, "signal: 9 (SIGKILL)"},
        {11 | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
        {3 << 8, "exit status: 3"},
        {0x137F, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
        {40, "signal: 40"},
        {0x10000, "exit status: 0"},
        {0x1FF, "unrecognised wait status: 511 0x1ff"},
        {0xFFFF, "continued (WIFCONTINUED)"},
        {31, "signal: 31 (SIGSYS)"},
        {1, "signal: 1 (SIGHUP)"},
    };
    for (const Case& c : cases) {
        zp::ExitStatus s = zp::ExitStatus::from_raw(c.raw);
        EXPECT_EQ(format(format_args<"{}">(s)), c.display) << c.raw;
    }
    // 256 is 1 << 8, so the debug form shows the raw status while the display text below shows
    // exit code 1.
    EXPECT_EQ(format(format_args<"{:?}">(zp::ExitStatus::from_raw(256))),
              "ExitStatus(unix_wait_status(256))");
    zp::ExitStatusError e = zp::ExitStatusError::from_raw(256);
    EXPECT_EQ(format(format_args<"{}">(e)), "process exited unsuccessfully: exit status: 1");
    EXPECT_EQ(format(format_args<"{:?}">(e)), "unix_wait_status(256)");
    EXPECT_EQ(*e.code(), 1);
    // Status 9 is death by a signal, which has no exit code to return.
    EXPECT_TRUE(zp::ExitStatusError::from_raw(9).code().is_none());
    EXPECT_EQ(format(format_args<"{:?}">(zp::ExitCode(3))), "unix_exit_status(3)");
    EXPECT_TRUE(zp::ExitStatus::from_raw(0).exit_ok().is_ok());
    // The error keeps the raw status unchanged, so nothing is lost on the way through exit_ok.
    EXPECT_EQ(zp::ExitStatus::from_raw(0x100).exit_ok().error().into_raw(), 0x100);
}

TEST(ExitStatus, ZeroIsNotAnError) {
    // The type stands for a failed status, so building it from 0 breaks its invariant and panics
    // at once.
    auto c = zelk_test::catch_panic([] { (void)zp::ExitStatusError::from_raw(0); });
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->message,
              "<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error");
    // Exited with 0 inside a status with other bits: code 0 is no error code.
    auto z = zelk_test::catch_panic([] { (void)zp::ExitStatusError::from_raw(0x10000).code(); });
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(z->message, "called `Result::unwrap()` on an `Err` value: TryFromIntError(())");
}

TEST(Command, DebugForms) {
    zp::Command c("ls");
    // Clearing is shown as "env -i", followed by the variables set afterwards. The program and its
    // arguments are quoted, the variable names are not.
    c.env_clear().env(os("FOO"), os("bar")).arg(os("-l"));
    EXPECT_EQ(format(format_args<"{:?}">(c)), "env -i FOO=\"bar\" \"ls\" \"-l\"");

    zp::Command d("prog");
    // Removals from an inherited environment become "-u" options ahead of the assignments. As arg0
    // differs from the program, the program is put in brackets and the arguments follow, starting
    // with "zero".
    d.current_dir("/tmp").env_remove(os("A")).env_remove(os("B")).env(os("C"), os("d"));
    d.arg0(os("zero")).arg(os("x y"));
    EXPECT_EQ(format(format_args<"{:?}">(d)),
              "cd \"/tmp\" && env -u A -u B C=\"d\" [\"prog\"] \"zero\" \"x y\"");

    zp::Command e("true");
    e.stdout(zp::Stdio::piped()).uid(5);
    // The alternate form lists fields and not a shell line. The uid and stdout set above appear,
    // the streams left alone do not, and create_pidfd is printed even though it is false.
    EXPECT_EQ(format(format_args<"{:#?}">(e)),
              "Command {\n    program: \"true\",\n    args: [\n        \"true\",\n    ],\n"
              "    uid: Some(\n        5,\n    ),\n    stdout: MakePipe,\n"
              "    create_pidfd: false,\n}");
    EXPECT_EQ(format(format_args<"{:?}">(zp::Stdio::null())), "Stdio { .. }");
}

TEST(Command, Getters) {
    zp::Command c("prog");
    c.arg(os("a")).arg(os("b")).env(os("Z"), os("1")).env_remove(os("Y")).current_dir("/x");
    EXPECT_EQ(zelk_test::str(c.get_program()), "prog");
    // The program name is not among these, although the debug form of a command lists it as the
    // first of its args.
    auto args = c.get_args();
    EXPECT_EQ(args.len(), 2u);
    EXPECT_EQ(zelk_test::str(*args.next()), "a");
    EXPECT_EQ(zelk_test::str(*args.next()), "b");
    EXPECT_TRUE(args.next().is_none());
    // Changes come in key order and not in call order, so Y precedes Z. A removal is an entry
    // without a value.
    auto envs = c.get_envs();
    auto y = *envs.next();
    EXPECT_EQ(zelk_test::str(y.key), "Y");
    EXPECT_TRUE(y.value.is_none());
    auto z = *envs.next();
    EXPECT_EQ(zelk_test::str(z.value.unwrap()), "1");
    EXPECT_EQ(zelk_test::str((*c.get_current_dir()).as_os_str()), "/x");
    // Resolved means the changes applied to the environment: the variable set is there and the
    // removed one is gone, not kept as an entry without a value.
    auto resolved = c.get_resolved_envs();
    EXPECT_TRUE(resolved.contains_key(os("Z")));
    EXPECT_FALSE(resolved.contains_key(os("Y")));
}

TEST(Command, NulByteFailsAtSpawn) {
    zp::Command c("/bin/echo");
    // The explicit length of 3 carries the NUL into the argument. arg cannot report an error, so
    // the command remembers the problem, shows a placeholder in its debug form and refuses to
    // spawn.
    c.arg(os("a\0b", 3));
    EXPECT_EQ(format(format_args<"{:?}">(c)), "\"/bin/echo\" \"<string-with-nul>\"");
    auto r = c.spawn();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(format(format_args<"{}">(r.error())), "nul byte found in provided data");
    zp::Command e("/bin/echo");
    // An environment value is checked in the same way as an argument.
    e.env(os("K"), os("v\0w", 3));
    EXPECT_EQ(e.spawn().error().kind(), ErrorKind::InvalidInput);
    expect_no_children();
}

TEST(Stdio, EveryPlan) {
    // Piped stdin to cat, piped stdout back.
    {
        zp::Command c("/bin/cat");
        c.stdin(zp::Stdio::piped()).stdout(zp::Stdio::piped());
        auto child = std::move(c.spawn().value());
        ASSERT_TRUE(child.stdin.is_some());
        EXPECT_EQ(
            (*child.stdin)
                .write(zelk::Slice<const zelk::u8>{reinterpret_cast<const zelk::u8*>("hello"), 5})
                .value(),
            5u);
        // cat runs until its input ends, so the write end in child.stdin has to be closed before
        // the output is read to its end. Otherwise both sides would wait for each other.
        auto out = std::move(std::move(child).wait_with_output().value());
        EXPECT_TRUE(out.status.success());
        EXPECT_EQ(text(out.stdout), "hello");
    }
    // Null stdin (output's default), piped stdout and stderr.
    {
        // With null stdin cat sees the end of input at once. An inherited terminal would leave it
        // waiting.
        zp::Command c = sh("cat; echo err >&2");
        auto out = run_output(c);
        EXPECT_EQ(text(out.stdout), "");
        EXPECT_EQ(text(out.stderr), "err\n");
    }
    // Null stdout: nothing comes back.
    {
        zp::Command c = sh("echo gone");
        // An explicit setting wins over the pipe that output() would otherwise create for stdout.
        c.stdout(zp::Stdio::null());
        auto out = run_output(c);
        EXPECT_EQ(text(out.stdout), "");
    }
    // A file as stdout, and the same pipe's two clones as stdout and stderr.
    {
        std::string path = zelk_test::temp_dir() + "/out";
        FILE* f = fopen(path.c_str(), "w+");
        ASSERT_NE(f, nullptr);
        zp::Command c = sh("echo to-file");
        // dup gives the command a descriptor of its own to close. Handing over fileno(f) itself
        // would have it closed a second time by fclose.
        c.stdout(zp::Stdio::from(zelk::std::os::fd::OwnedFd::from_raw_fd(dup(fileno(f)))));
        EXPECT_TRUE(c.status().value().success());
        fclose(f);
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "to-file");

        auto p = std::move(zelk::std::io::pipe().value());
        zp::Command both = sh("echo one; echo two >&2");
        both.stdout(zp::Stdio::from(std::move(p.writer.try_clone().value())));
        both.stderr(zp::Stdio::from(std::move(p.writer)));
        // status() waits before anything reads the pipe. That works because the 8 bytes written
        // fit into the pipe's buffer; more output than it holds would block the child for good.
        EXPECT_TRUE(both.status().value().success());
        // read_to_end returns once every write end is closed. The command still owns two of them
        // after status(), so without this assignment the read below would hang.
        both = zp::Command("unused");  // drops the command's write ends
        zelk::Vec<zelk::u8> got;
        EXPECT_TRUE(p.reader.read_to_end(got).is_ok());
        EXPECT_EQ(text(got), "one\ntwo\n");
    }
    // A descriptor 0-2 of this process as the child's stderr: copied first.
    {
        auto p = std::move(zelk::std::io::pipe().value());
        // Descriptor 2 of the test itself becomes the pipe for one spawn, so the original is saved
        // first and put back before the result is checked.
        int saved = dup(2);
        ASSERT_EQ(dup2(p.writer.as_raw_fd(), 2), 2);
        zp::Command c = sh("echo via-two >&2");
        // Both output streams come from descriptor 2, so setting up one of them must not disturb
        // the source of the other.
        c.stderr(zp::Stdio::from_stdio(2)).stdout(zp::Stdio::from_stdio(2));
        auto st = c.status();
        // Also closes the copy of the write end held at 2. The writer itself is dropped a few
        // lines later, and the read can then reach its end.
        dup2(saved, 2);
        close(saved);
        EXPECT_TRUE(st.value().success());
        { auto w = std::move(p.writer); }
        zelk::Vec<zelk::u8> got;
        EXPECT_TRUE(p.reader.read_to_end(got).is_ok());
        EXPECT_EQ(text(got), "via-two\n");
    }
    expect_no_children();
}

TEST(Command, EnvironmentChanges) {
    {
        zp::Command c("/usr/bin/env");
        // The variables are set as FOO, then A, and arrive as A, then FOO: the child's environment
        // is built in key order. Nothing else is printed, so nothing was inherited.
        c.env_clear().env(os("FOO"), os("bar")).env(os("A"), os("1"));
        EXPECT_EQ(text(run_output(c).stdout), "A=1\nFOO=bar\n");
    }
    {
        // Removed after clearing: gone from the map too.
        zp::Command c("/usr/bin/env");
        c.env_clear().env(os("X"), os("1")).env_remove(os("X")).env(os("Y"), os("2"));
        EXPECT_EQ(text(run_output(c).stdout), "Y=2\n");
    }
    {
        setenv("ZELK_PROC_TEST_VAR", "present", 1);
        // "${VAR-unset}" gives "unset" just for a variable that does not exist. An empty value
        // would print nothing, so this tells removal from emptying.
        zp::Command c = sh("echo \"${ZELK_PROC_TEST_VAR-unset}\" \"$ZELK_PROC_NEW\"");
        c.env_remove(os("ZELK_PROC_TEST_VAR")).env(os("ZELK_PROC_NEW"), os("new"));
        EXPECT_EQ(text(run_output(c).stdout), "unset new\n");
        // The removal belonged to the other command. This one still inherits the variable, so the
        // test's own environment was not changed.
        zp::Command inherit = sh("echo \"$ZELK_PROC_TEST_VAR\"");
        EXPECT_EQ(text(run_output(inherit).stdout), "present\n");
        unsetenv("ZELK_PROC_TEST_VAR");
    }
    {
        // A new PATH is searched for a bare program name (the fork path).
        std::string dir = zelk_test::temp_dir();
        // The stream that writes the script is a temporary and is closed before the spawn.
        // Executing a file that is still open for writing can fail with ETXTBSY.
        std::string script = dir + "/zelk-probe";
        { std::ofstream(script) << "#!/bin/sh\necho found-in-path\n"; }
        chmod(script.c_str(), 0755);
        zp::Command c("zelk-probe");
        // The command's own PATH must be the one searched, since this directory is not on the
        // test's PATH. The script needs no other entry: its interpreter has a full path and echo
        // is built into the shell.
        c.env(os("PATH"), os(dir));
        EXPECT_EQ(text(run_output(c).stdout), "found-in-path\n");
        unlink(script.c_str());
        rmdir(dir.c_str());
    }
    expect_no_children();
}

TEST(Command, WorkingDirectory) {
    std::string dir = zelk_test::temp_dir();
    char real[4096];
    // pwd prints the directory with symlinks resolved, so the expected text must be resolved as
    // well.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    for (bool fork_path : {false, true}) {
        zp::Command c("/bin/pwd");
        c.current_dir(zelk::std::path::Path(os(dir)));
        // A callback that does nothing is enough to force fork and exec, since posix_spawn cannot
        // run code in the child. Each round of this loop thus covers one strategy.
        if (fork_path) c.pre_exec([]() -> zelk::std::io::Result<void> { return zelk::Ok(); });
        EXPECT_EQ(text(run_output(c).stdout), std::string(real) + "\n") << fork_path;
    }
    for (bool fork_path : {false, true}) {
        if (!fork_path && zelk_test::under_emulator()) {
            std::printf(
                "skipped: spawn path: posix_spawn reports no child failure under emulation\n");
            continue;
        }
        zp::Command missing("/bin/pwd");
        missing.current_dir("/nonexistent-zelk-dir");
        if (fork_path) missing.pre_exec([]() -> zelk::std::io::Result<void> { return zelk::Ok(); });
        auto r = missing.output();
        ASSERT_TRUE(r.is_err()) << fork_path;
        // A failed change of directory is reported by the spawn itself and not as the exit status
        // of a child. The missing directory yields NotFound although the program exists.
        EXPECT_EQ(r.error().kind(), ErrorKind::NotFound) << fork_path;
    }
    rmdir(dir.c_str());
    expect_no_children();
}

TEST(Command, MissingProgram) {
    struct Case {
        const char* name;
        bool fork_path;
    } cases[] = {{"spawn", false}, {"fork", true}};
    for (const Case& k : cases) {
        if (!k.fork_path && zelk_test::under_emulator()) {
            std::printf("skipped: %s path: posix_spawn reports no exec failure under emulation\n",
                        k.name);
            continue;
        }
        zp::Command c("/nonexistent/zelk-program");
        // As in WorkingDirectory, the callback selects the fork path. There exec fails after a
        // child already exists, so the error has to be brought back to the parent and the child
        // reaped.
        if (k.fork_path) c.pre_exec([]() -> zelk::std::io::Result<void> { return zelk::Ok(); });
        auto r = c.spawn();
        ASSERT_TRUE(r.is_err()) << k.name;
        EXPECT_EQ(r.error().kind(), ErrorKind::NotFound) << k.name;
        EXPECT_EQ(*r.error().raw_os_error(), ENOENT) << k.name;
    }
    // A bare name that no PATH entry holds.
    zp::Command bare("zelk-no-such-program");
    // Each PATH entry is tried for a bare name. With one entry that does not exist, the search
    // ends without a match.
    bare.env(os("PATH"), os("/nonexistent"));
    EXPECT_EQ(bare.spawn().error().kind(), ErrorKind::NotFound);
    expect_no_children();
}

TEST(Command, PreExec) {
    std::vector<int> order;
    zp::Command c = sh("exit 0");
    // The callback fails in the child, so its errno has to travel back to the parent for spawn to
    // return EXDEV. The script is not run.
    c.pre_exec(
        []() -> zelk::std::io::Result<void> { return zelk::Err(Error::from_raw_os_error(EXDEV)); });
    auto r = c.spawn();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*r.error().raw_os_error(), EXDEV);

    // Callbacks run in order, in the child, before exec.
    zp::Command d = sh("cat");
    // Descriptor 1 is already the output pipe when this runs, so the streams are in place before
    // the callbacks. cat reads null input and adds nothing, which leaves exactly "ab".
    d.pre_exec([]() -> zelk::std::io::Result<void> {
        if (write(1, "a", 1) != 1) return zelk::Err(Error::last_os_error());
        return zelk::Ok();
    });
    d.pre_exec([]() -> zelk::std::io::Result<void> {
        if (write(1, "b", 1) != 1) return zelk::Err(Error::last_os_error());
        return zelk::Ok();
    });
    EXPECT_EQ(text(run_output(d).stdout), "ab");
    expect_no_children();
}

TEST(Command, Credentials) {
    // Our own uid without groups: setgroups may be refused, spawning is not.
    zp::Command c("/usr/bin/id");
    c.arg(os("-u")).uid(getuid()).gid(getgid());
    auto out = run_output(c);
    EXPECT_TRUE(out.status.success());
    EXPECT_EQ(text(out.stdout), std::to_string(getuid()) + "\n");
    if (geteuid() != 0) {
        std::printf("skipped: changing root and user needs root\n");
        return;
    }
    // Root and user together: the root changes before the privilege goes.
    zp::Command both("/usr/bin/id");
    // chroot needs privilege that is gone once the uid has changed, and so does setting the gid.
    // Any other order would make the spawn fail. A root of "/" keeps the tools reachable.
    both.arg(os("-u")).chroot("/").uid(65534).gid(65534);
    auto b = run_output(both);
    EXPECT_TRUE(b.status.success()) << text(b.stderr);
    EXPECT_EQ(text(b.stdout), "65534\n");
    // chroot without a directory goes to "/" inside the new root.
    std::string dir = zelk_test::temp_dir();
    zp::Command pwd("/bin/pwd");
    pwd.chroot("/");
    EXPECT_EQ(text(run_output(pwd).stdout), "/\n");
    zp::Command groups("/usr/bin/id");
    zelk::u32 list[] = {4242};
    // id -G prints the gid first and then the supplementary groups, so "4243 4242" shows that both
    // were set and that none of root's own groups remained.
    groups.arg(os("-G")).groups(zelk::Slice<const zelk::u32>{list, 1}).gid(4243).uid(65534);
    EXPECT_EQ(text(run_output(groups).stdout), "4243 4242\n");
    rmdir(dir.c_str());
    expect_no_children();
}

TEST(Child, Signals) {
    // $$ is the shell's own pid, so the shell itself dies by the signal. An inner command killed
    // by a signal would be turned into an ordinary exit code by the shell.
    zp::Command c = sh("kill -9 $$");
    zp::ExitStatus s = c.status().value();
    EXPECT_EQ(format(format_args<"{}">(s)), "signal: 9 (SIGKILL)");
    EXPECT_EQ(*s.signal(), 9);
    EXPECT_TRUE(s.code().is_none());

    for (bool pidfd : {false, true}) {
        zp::Command sleeper("/bin/sleep");
        // Thirty seconds is far longer than the checks need, so the child is still running at
        // try_wait and can just end through kill.
        sleeper.arg(os("30")).create_pidfd(pidfd);
        auto child = std::move(sleeper.spawn().value());
        // The descriptor is there exactly when it was asked for, and the checks below must hold
        // for both ways of signalling and waiting.
        EXPECT_EQ(child.pidfd().is_ok(), pidfd);
        EXPECT_TRUE(child.try_wait().value().is_none());
        EXPECT_TRUE(child.kill().is_ok());
        zp::ExitStatus k = child.wait().value();
        EXPECT_EQ(*k.signal(), SIGKILL) << pidfd;
        // Reaped: signals and waits are answered from the cached status.
        EXPECT_TRUE(child.kill().is_ok());
        // A second real wait would fail with ECHILD, and the pid may by then belong to another
        // process. The answer therefore has to come from the stored status.
        EXPECT_EQ(*child.try_wait().value(), k);
        EXPECT_EQ(child.wait().value(), k);
    }
    zp::Command plain("/bin/true");
    auto child = std::move(plain.spawn().value());
    auto e = child.pidfd();
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(format(format_args<"{}">(e.error())), "no pidfd was created.");
    // Asking for a pidfd that was not created is an error but leaves the child usable. It still
    // has to be waited for, or the check after this finds it.
    EXPECT_TRUE(child.wait().value().success());
    expect_no_children();
}

TEST(Child, CoreDump) {
    std::string dir = zelk_test::temp_dir();
    zp::Command c = sh("kill -SEGV $$");
    // With a relative core pattern the core file lands in the child's working directory, so it
    // ends up in a place that the test removes.
    c.current_dir(zelk::std::path::Path(os(dir)));
    c.pre_exec([]() -> zelk::std::io::Result<void> {
        // Set in the child, so the test's own limit is untouched, and kept across exec. Raising a
        // lower hard limit needs privilege. If that is refused, the callback's error makes the
        // spawn fail.
        struct rlimit l = {RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_CORE, &l) != 0) return zelk::Err(Error::last_os_error());
        return zelk::Ok();
    });
    zp::ExitStatus s = c.status().value();
    EXPECT_EQ(*s.signal(), SIGSEGV);
    std::ifstream pattern("/proc/sys/kernel/core_pattern");
    std::string p;
    std::getline(pattern, p);
    // A pattern that starts with '|' pipes the dump to a program, so whether the status carries
    // the core flag depends on the host. The signal itself has been checked by then.
    if (p.empty() || p[0] == '|') {
        std::printf("skipped: core dumps go to a handler (%s)\n", p.c_str());
    } else {
        EXPECT_TRUE(s.core_dumped());
        EXPECT_EQ(format(format_args<"{}">(s)), "signal: 11 (SIGSEGV) (core dumped)");
    }
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    expect_no_children();
}

TEST(Child, LargeOutputOnBothPipes) {
    // Each stream far past a pipe's buffer, stderr first: reading stdout to
    // its end before stderr would deadlock.
    zp::Command c = sh("head -c 4194304 /dev/zero >&2; head -c 3145728 /dev/zero; echo x >&2");
    auto out = run_output(c);
    EXPECT_TRUE(out.status.success());
    EXPECT_EQ(out.stdout.len(), 3145728u);
    // 4194304 zero bytes plus the two bytes of "x\n" written at the end make 4194306. That tail
    // proves that stderr was read again after stdout had been written.
    EXPECT_EQ(out.stderr.len(), 4194306u);
    zp::Command only_err = sh("head -c 1048576 /dev/zero >&2");
    only_err.stdout(zp::Stdio::null());
    EXPECT_EQ(run_output(only_err).stderr.len(), 1048576u);
    // Output that is valid UTF-8 is shown as a string, and anything else as a list of byte values.
    // The byte 0xff is not UTF-8, so it appears as [255].
    EXPECT_EQ(format(format_args<"{:?}">(zp::Output{
                  zp::ExitStatus::from_raw(0),
                  zelk::Vec<zelk::u8>::from_slice(
                      zelk::Slice<const zelk::u8>{reinterpret_cast<const zelk::u8*>("hi"), 2}),
                  zelk::Vec<zelk::u8>::from_slice(
                      zelk::Slice<const zelk::u8>{reinterpret_cast<const zelk::u8*>("\xff"), 1})})),
              "Output { status: ExitStatus(unix_wait_status(0)), stdout: \"hi\", stderr: [255] }");
    expect_no_children();
}

TEST(Child, ReadErrorStillReaps) {
    // A stdout end that is not readable: the read fails, the child is reaped.
    auto p = std::move(zelk::std::io::pipe().value());
    zp::Command c("/bin/true");
    auto child = std::move(c.spawn().value());
    // The write end of a pipe takes the place of the child's stdout, and into_raw_fd hands over
    // its ownership so that it is closed once. Reading from it fails with EBADF.
    child.stdout = zp::ChildStdout(
        zelk::std::sys::fd::unix::FileDesc::from_raw_fd(std::move(p.writer).into_raw_fd()));
    auto r = std::move(child).wait_with_output();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*r.error().raw_os_error(), EBADF);
    // wait_with_output consumed the child, so nobody could reap it after the error. It must have
    // waited before returning.
    expect_no_children();
}

TEST(PidFd, NotOurChild) {
    // Our own process: running, and nobody's child we could wait for.
    auto fd = zelk::std::sys::pal::unix::linux::pidfd::PidFd::open(getpid());
    ASSERT_TRUE(fd.is_ok());
    // A descriptor for a process that is not a child cannot be waited on. The outcome has to be
    // ECHILD and not "still running", which would make a caller poll for ever.
    auto r = zelk::std::os::linux::process::try_wait(fd.value());
    ASSERT_TRUE(r.is_err()) << "reported a status for a running process";
    EXPECT_EQ(*r.error().raw_os_error(), ECHILD);
    auto pid = fd.value().pid();
    // Looking up the pid from the descriptor may not work on every kernel, so the value is checked
    // only when there is one.
    if (pid.is_ok()) {
        EXPECT_EQ(pid.value(), getpid());
    }

    zp::Command c("/bin/sh");
    c.arg(os("-c")).arg(os("exit 5")).create_pidfd(true);
    auto child = std::move(c.spawn().value());
    // into_pidfd consumes the child, which leaves the descriptor as the sole handle. The wait on
    // it then does the reaping.
    auto owned = std::move(std::move(child).into_pidfd().value());
    EXPECT_EQ(*zelk::std::os::linux::process::wait(owned).value().code(), 5);
    expect_no_children();
}

// The descriptors a child may see: 0-2 and those this process was given
// without close-on-exec by whoever started it, plus the lowest free number,
// which ls takes for its own directory.
std::set<int> expected_child_fds() {
    std::set<int> fds = {0, 1, 2};
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            int fd = atoi(e->d_name);
            // "." and ".." are no descriptors, yet atoi would turn them into 0. The descriptor of
            // this very directory stream is closed again below, so no child could inherit it.
            if (e->d_name[0] == '.' || fd == dirfd(d)) continue;
            int flags = fcntl(fd, F_GETFD);
            if (flags != -1 && (flags & FD_CLOEXEC) == 0) fds.insert(fd);
        }
        closedir(d);
    }
    // With nothing but 0 to 2 inherited this gives 3, the number that open returns for the
    // directory in ls. If 3 is inherited as well, it gives 4.
    int lowest = 0;
    while (fds.count(lowest) != 0) ++lowest;
    fds.insert(lowest);
    return fds;
}

// Expects one number per line, and a last line without a newline counts too. For "0\n12\n" the
// slices are [0,1) and [2,4), and the loop ends at 5. A set is used because ls sorts names as
// text, with "12" before "2".
std::set<int> parse_fds(const std::string& listing) {
    std::set<int> fds;
    size_t at = 0;
    while (at < listing.size()) {
        size_t nl = listing.find('\n', at);
        if (nl == std::string::npos) nl = listing.size();
        fds.insert(atoi(listing.substr(at, nl - at).c_str()));
        at = nl + 1;
    }
    return fds;
}

TEST(Command, NoDescriptorLeaksAcrossThreads) {
    // Eight threads spawn at once (both paths), each holding pipes of its
    // own open meanwhile; no child sees any of them.
    const std::set<int> expected = expected_child_fds();
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves and each thread writes only its
    // own slot. That is why no lock is needed. An empty string means that no problem was found.
    std::vector<std::string> bad(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &bad, &expected] {
            for (int i = 0; i < 12 && bad[t].empty(); ++i) {
                zp::Command c("/bin/ls");
                c.arg(os("/proc/self/fd"));
                // Odd rounds take the fork path and even ones the spawn path, so both run at the
                // same time in different threads.
                if (i % 2 == 1)
                    c.pre_exec([]() -> zelk::std::io::Result<void> { return zelk::Ok(); });
                auto r = c.output();
                if (r.is_err()) {
                    bad[t] = "spawn failed";
                    break;
                }
                std::string got = text(r.value().stdout);
                // Keeps the listing itself, so the failure message shows which descriptor leaked.
                // The thread stops at its first bad round.
                if (parse_fds(got) != expected) bad[t] = got;
            }
        });
    }
    // The slots are read, and the check for leftover children is made, after all threads have
    // ended. Before that, a child that is still running would be a normal sight.
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], "") << "thread " << t;
    expect_no_children();
}

TEST(Command, ExecReplacesOrReturnsTheError) {
    zp::Command missing("/nonexistent/zelk-program");
    missing.env(os("ZELK_EXEC_ONLY"), os("1"));
    // exec replaces this process when it works, so coming back at all means failure, and the
    // result is a plain error and not a Result.
    Error e = missing.exec();
    EXPECT_EQ(e.kind(), ErrorKind::NotFound);
    // The environment is this process's own again.
    EXPECT_EQ(getenv("ZELK_EXEC_ONLY"), nullptr);
    EXPECT_NE(getenv("PATH"), nullptr);

    // A successful exec would end the test program itself, so it is tried in a forked copy.
    pid_t pid = fork();
    if (pid == 0) {
        zp::Command c = sh("exit \"$CODE\"");
        c.env(os("CODE"), os("7"));
        (void)c.exec();
        // Reached just when exec failed. The code 99 differs from the expected 7, and _exit leaves
        // without running the exit handlers copied from the parent.
        _exit(99);
    }
    int st = 0;
    // Also reaps the forked child, which the last check depends on.
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 7);
    expect_no_children();
}

}  // namespace
