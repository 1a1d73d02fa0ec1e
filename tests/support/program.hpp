// Runs a fixture program from tests/programs as a child process and collects
// what it did: exit status or signal, and everything written to 1 and 2.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace zelk_test {

struct ProgramOptions {
    std::vector<std::string> args;
    // Descriptors (0, 1, 2) that the child starts with closed.
    std::vector<int> closed_fds;
    // SIGPIPE disposition the child inherits: SIG_IGN or SIG_DFL (the default).
    std::optional<void (*)(int)> sigpipe;
    std::vector<std::string> env;  // NAME=value added to the environment
    std::string stdin_data;
    // Opened as standard input instead of the pipe that carries stdin_data.
    std::string stdin_path;
    // Standard output has no reader, so writing it fails with EPIPE.
    bool no_stdout_reader = false;
};

struct ProgramResult {
    int exit_code = -1;  // -1 when killed by a signal
    int signal = 0;      // the terminating signal, or 0
    std::string out;
    std::string err;
};

// Path of a fixture program built from tests/programs/<name>.cpp.
std::string program_path(const std::string& name);
// The top of the source tree and of the build tree.
std::string source_dir();
std::string binary_dir();
// Runs any program (a path, or a name looked up in PATH) the same way,
// through the emulator prefix when there is one.
ProgramResult run_command(std::vector<std::string> argv, const ProgramOptions& opts = {});
// The emulator prefix under cross-testing; empty natively.
std::vector<std::string> emulator_prefix();
bool under_emulator();

// Runs a fixture program; `opts.args` follow its path.
ProgramResult run_program(const std::string& name, const ProgramOptions& opts = {});

// A fresh empty directory for one test, removed by the caller if it cares.
std::string temp_dir();

}  // namespace zelk_test
