/*
 * Runs a program as a child over three pipes and gathers its output and how it ended. run_program
 * turns a fixture name into a path and hands over to run_command, which puts the emulator words in
 * front, forks, and then serves the pipes from one poll loop, so that large input and output can
 * flow at the same time. The child is reaped only after that loop, once the outputs have ended and
 * the input is closed. Failed set-up calls become exceptions through check.
 */
#include "support/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace zelk_test {

namespace {

// Reads errno, so it must come straight after the call it judges.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::string program_path(const std::string& name) {
    return std::string(ZELK_TEST_PROGRAMS) + "/" + name;
}
std::string source_dir() { return ZELK_TEST_SOURCE_DIR; }
std::string binary_dir() { return ZELK_TEST_BINARY_DIR; }

// Splits at white space; an empty setting gives no words, which is how under_emulator tells a
// native run.
std::vector<std::string> emulator_prefix() {
    std::vector<std::string> out;
    std::istringstream in(ZELK_TEST_EMULATOR);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

bool under_emulator() { return !emulator_prefix().empty(); }

std::string temp_dir() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    tmpl += "/zelk-test-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    return tmpl;
}

ProgramResult run_program(const std::string& name, const ProgramOptions& opts) {
    std::vector<std::string> argv{program_path(name)};
    argv.insert(argv.end(), opts.args.begin(), opts.args.end());
    return run_command(std::move(argv), opts);
}

ProgramResult run_command(std::vector<std::string> command, const ProgramOptions& opts) {
    // A child that exits before reading its input must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv = emulator_prefix();
    argv.insert(argv.end(), command.begin(), command.end());

    int in[2], out[2], err[2];
    check(
        ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
        "pipe2");

    // These pointers borrow from argv, which must not change between here and exec.
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int child_in = in[0];
    if (!opts.stdin_path.empty()) {
        child_in = ::open(opts.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        check(child_in >= 0, "open stdin_path");
    }

    pid_t pid = ::fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        ::dup2(child_in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Only the standard descriptors cross into the fixture.
        ::close_range(3, ~0U, 0);
        // Comes after the dup2 calls, which would otherwise open these descriptors again.
        for (int fd : opts.closed_fds) ::close(fd);
        ::signal(SIGPIPE, opts.sigpipe.value_or(SIG_DFL));
        for (const auto& e : opts.env) ::putenv(const_cast<char*>(e.c_str()));
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (child_in != in[0]) ::close(child_in);
    int open_outputs = 2;
    if (opts.no_stdout_reader) {
        ::close(out[0]);
        out[0] = -1;
        --open_outputs;
    }
    // Never block on a full pipe while the child waits for us to read.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);

    ProgramResult r;
    size_t written = 0;
    int in_fd = in[1];
    // With nothing to send, closing the write end now lets a child reading the pipe see end of
    // input at once.
    if (opts.stdin_data.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    // poll skips negative descriptors, so setting one to -1 retires its entry.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    while (open_outputs > 0 || fds[2].fd >= 0) {
        int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR) continue;
        check(n >= 0, "poll");
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[65536];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_outputs;
            }
        }
        // A child that closed its input shows up here as POLLERR; the write then fails with EPIPE
        // and the rest of the data is dropped.
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            ssize_t w = ::write(fds[2].fd, opts.stdin_data.data() + written,
                                opts.stdin_data.size() - written);
            // A short write resumes where it stopped: of 100000 bytes with 65536 taken, the next
            // write offers the last 34464.
            if (w > 0) written += static_cast<size_t>(w);
            if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == opts.stdin_data.size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) check(errno == EINTR, "waitpid");
    // The emulator reports a deadly signal on the program's stderr; that line
    // is not the program's.
    if (under_emulator()) {
        size_t at = r.err.rfind("qemu: uncaught target signal ");
        // Erased only as a whole last line: it must start the text or follow a newline, and its
        // own newline must be the final byte.
        if (at != std::string::npos && (at == 0 || r.err[at - 1] == '\n') &&
            r.err.find('\n', at) == r.err.size() - 1)
            r.err.erase(at);
    }
    // An exit code of 127 can also mean that exec failed in the child.
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

}  // namespace zelk_test
