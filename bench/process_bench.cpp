// Starting children: spawn and wait of /bin/true through Command::status
// against posix_spawn + waitpid with the same attributes (SIGPIPE back to its
// default), from a small parent and from one with 256 MiB resident; and
// Command::output of a child writing 64 MiB against posix_spawn with two
// pipes drained by a poll loop into a growing buffer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "std/src/process.hpp"
#include "support/ratio.hpp"

extern "C" char** environ;

namespace {

namespace zp = zelk::std::process;
using zelk::std::ffi::os_str::OsStr;

// Text, because it goes to head as its byte count. Both output benchmarks check for the same
// number as an integer, 64 * 1024 * 1024 = 67108864, so the values must change together.
constexpr char OUTPUT_BYTES[] = "67108864";

// Grows the parent once per process: the static pointer turns later calls into no-ops, and the
// block is never freed, so whatever runs after the first call also has the large parent.
void touch_256m() {
    static char* big = nullptr;
    if (big != nullptr) return;
    size_t n = size_t{256} << 20;
    big = static_cast<char*>(malloc(n));
    // Writing to the pages makes them resident; malloc alone may only reserve address space, which
    // would leave the parent small.
    memset(big, 1, n);
    benchmark::DoNotOptimize(big);
}

void BM_spawn_ours(benchmark::State& state) {
    // Done before the timed loop, so filling the memory is not counted.
    if (state.range(0) != 0) touch_256m();
    for (auto _ : state) {
        zp::Command c("/bin/true");
        auto s = c.status();
        if (s.is_err() || !s.value().success()) state.SkipWithError("spawn failed");
    }
}

void BM_spawn_posix(benchmark::State& state) {
    if (state.range(0) != 0) touch_256m();
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    for (auto _ : state) {
        // Attributes and file actions are built and destroyed inside the loop, so their cost is
        // timed just as building the Command is on the other side.
        posix_spawnattr_t a;
        posix_spawnattr_init(&a);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        posix_spawnattr_setsigdefault(&a, &set);
        // The signal set stored above has no effect unless this flag is given too.
        posix_spawnattr_setflags(&a, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &fa, &a, argv, environ) != 0) state.SkipWithError("spawn");
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&a);
        int st;
        while (waitpid(pid, &st, 0) == -1) {
        }
    }
}

void BM_output_ours(benchmark::State& state) {
    for (auto _ : state) {
        zp::Command c("/usr/bin/head");
        c.arg(OsStr("-c")).arg(OsStr(OUTPUT_BYTES)).arg(OsStr("/dev/zero"));
        auto o = c.output();
        if (o.is_err() || o.value().stdout.len() != 67108864u) state.SkipWithError("output");
    }
}

void BM_output_posix(benchmark::State& state) {
    char* argv[] = {const_cast<char*>("/usr/bin/head"), const_cast<char*>("-c"),
                    const_cast<char*>(OUTPUT_BYTES), const_cast<char*>("/dev/zero"), nullptr};
    for (auto _ : state) {
        int out[2], err[2];
        // Close-on-exec keeps the child from holding the original pipe descriptors. The dup2
        // copies at 0, 1 and 2 do not inherit the flag, so they survive the exec.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) state.SkipWithError("pipe");
        int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, devnull, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawnattr_t a;
        posix_spawnattr_init(&a);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        posix_spawnattr_setsigdefault(&a, &set);
        posix_spawnattr_setflags(&a, POSIX_SPAWN_SETSIGDEF);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &fa, &a, argv, environ) != 0) state.SkipWithError("spawn");
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&a);
        close(devnull);
        // The parent has to drop its write ends before draining: while it holds them, read never
        // reports end of file and the loop below would not finish.
        close(out[1]);
        close(err[1]);
        // Growth by doubling, with no zero-filling, like the library's buffer.
        struct Buf {
            char* p = nullptr;
            size_t len = 0, cap = 0;
        } bufs[2];
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        int open_count = 2;
        while (open_count > 0) {
            poll(fds, 2, -1);
            for (int i = 0; i < 2; ++i) {
                // Tests for any event, not just POLLIN: a pipe closed with nothing left to read
                // reports POLLHUP, and the read that returns 0 is what retires it.
                if (fds[i].revents == 0) continue;
                Buf& b = bufs[i];
                // Keeps at least 32768 bytes free for each read. Capacity goes 0, 32768, 98304,
                // 229376 and so on, so copying stays proportional to the output.
                if (b.cap - b.len < 32768) {
                    b.cap = b.cap * 2 + 32768;
                    b.p = static_cast<char*>(realloc(b.p, b.cap));
                }
                ssize_t n = read(fds[i].fd, b.p + b.len, b.cap - b.len);
                if (n > 0) b.len += size_t(n);
                if (n <= 0) {
                    close(fds[i].fd);
                    // poll ignores negative descriptors and sets their revents to 0, so a finished
                    // pipe is skipped while the other is still drained.
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        // Waiting comes after draining: a child blocked on a full pipe could not exit.
        int st;
        waitpid(pid, &st, 0);
        if (bufs[0].len != 67108864u) state.SkipWithError("output");
        free(bufs[0].p);
        free(bufs[1].p);
    }
}

// Wall time is used because much of the work happens in the child, outside the parent's CPU time.
// It also adds "/real_time" to the names that main looks up. The Arg(0) runs are registered before
// the Arg(1) runs, since the parent stays large once touched.
BENCHMARK(BM_spawn_ours)->Arg(0)->UseRealTime();
BENCHMARK(BM_spawn_posix)->Arg(0)->UseRealTime();
BENCHMARK(BM_spawn_ours)->Arg(1)->UseRealTime();
BENCHMARK(BM_spawn_posix)->Arg(1)->UseRealTime();
BENCHMARK(BM_output_ours)->UseRealTime();
BENCHMARK(BM_output_posix)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {{"spawn_wait_true_small_parent_vs_posix_spawn", "BM_spawn_ours/0/real_time",
          "BM_spawn_posix/0/real_time"},
         {"spawn_wait_true_256m_parent_vs_posix_spawn", "BM_spawn_ours/1/real_time",
          "BM_spawn_posix/1/real_time"},
         {"output_64m_vs_posix_spawn_poll", "BM_output_ours/real_time",
          "BM_output_posix/real_time"}});
}
