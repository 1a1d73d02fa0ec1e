// Backtraces of a 30-frame stack (a chain of calls in this program, as a
// panic deep in a program's code would see it): capturing it against a bare
// _Unwind_Backtrace walk with a trivial callback, and resolving its frames
// to functions, files and lines, warm (cache filled) and cold (first use in
// a fresh process), against `addr2line -i -f -e` run on the same addresses.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "std/src/backtrace.hpp"
#include "std/src/backtrace_zq/symbolize.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "support/ratio.hpp"

extern char** environ;

namespace {

namespace zb = zelk::std::backtrace;
namespace zs = zelk::std::backtrace_zq::symbolize;

constexpr int DEPTH = 15;  // plus the benchmark's and the C library's frames: 30

volatile int sink;

template <class F>
[[gnu::noinline]] void descend(int n, F& at_bottom) {
    if (n == 0)
        at_bottom();
    else
        descend(n - 1, at_bottom);
    sink = n;  // no tail call: every level keeps its frame
}

_Unwind_Reason_Code count_frame(_Unwind_Context*, void* n) {
    ++*static_cast<int*>(n);
    return _URC_NO_REASON;
}

void BM_capture_ours(benchmark::State& st) {
    auto body = [] {
        zb::Backtrace b = zb::Backtrace::force_capture();
        benchmark::DoNotOptimize(b.status());
    };
    for (auto _ : st) descend(DEPTH, body);
}
BENCHMARK(BM_capture_ours);

void BM_capture_unwind(benchmark::State& st) {
    auto body = [] {
        int n = 0;
        _Unwind_Backtrace(count_frame, &n);
        benchmark::DoNotOptimize(n);
    };
    for (auto _ : st) descend(DEPTH, body);
}
BENCHMARK(BM_capture_unwind);

// The instruction pointers of the 30-frame stack.
std::vector<void*> stack_ips() {
    std::vector<void*> ips;
    auto body = [&ips] {
        zelk::std::backtrace_zq::backtrace::libunwind::trace(
            [&ips](const zelk::std::backtrace_zq::backtrace::libunwind::Frame& f) {
                ips.push_back(f.ip());
                return true;
            });
    };
    descend(DEPTH, body);
    return ips;
}

void resolve_all(const std::vector<void*>& ips) {
    auto guard = zelk::std::sys::backtrace::lock();
    for (void* ip : ips)
        zs::resolver::resolve(ip, [](const zs::Symbol& s) { benchmark::DoNotOptimize(s.line); });
}

void BM_resolve_warm_ours(benchmark::State& st) {
    auto ips = stack_ips();
    resolve_all(ips);  // fills the cache
    for (auto _ : st) resolve_all(ips);
    // Seconds per frame (the goal is 2 microseconds).
    st.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(ips.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["frames"] = static_cast<double>(ips.size());
}
BENCHMARK(BM_resolve_warm_ours);

std::string self_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// addr2line's arguments: this program's frames as addresses in its file
// (the byte before each return address, as both resolvers look up). The
// C library's few frames are left to ours alone.
std::vector<std::string> addr2line_argv() {
    std::vector<std::string> argv = {"addr2line", "-i", "-f", "-e", self_path()};
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&self_path), &self) == 0) return argv;
    for (void* ip : stack_ips()) {
        Dl_info info;
        if (dladdr(ip, &info) == 0 || info.dli_fbase != self.dli_fbase) continue;
        char hex[32];
        std::snprintf(hex, sizeof hex, "%lx",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ip) -
                                                 reinterpret_cast<uintptr_t>(info.dli_fbase) - 1));
        argv.push_back(hex);
    }
    return argv;
}

// Runs a program to its end with its output discarded.
void run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
}

// A fresh process of this program that captures the stack and resolves it.
void BM_resolve_cold_ours(benchmark::State& st) {
    std::vector<std::string> argv = {self_path(), "--cold-child"};
    for (auto _ : st) run(argv);
}
BENCHMARK(BM_resolve_cold_ours)->UseRealTime();

void BM_resolve_cold_addr2line(benchmark::State& st) {
    auto argv = addr2line_argv();
    for (auto _ : st) run(argv);
}
BENCHMARK(BM_resolve_cold_addr2line)->UseRealTime();

// The same addresses as addr2line's: this program's frames.
int cold_child() {
    std::vector<void*> own;
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&self_path), &self) == 0) return 1;
    for (void* ip : stack_ips()) {
        Dl_info info;
        if (dladdr(ip, &info) != 0 && info.dli_fbase == self.dli_fbase) own.push_back(ip);
    }
    resolve_all(own);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--cold-child") == 0) return cold_child();
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {{"capture_30_frames_vs_unwind_backtrace", "BM_capture_ours", "BM_capture_unwind"},
         // addr2line has no warm state to keep: its whole run is the peer.
         {"resolve_30_frames_warm_vs_addr2line", "BM_resolve_warm_ours",
          "BM_resolve_cold_addr2line/real_time"},
         {"resolve_30_frames_cold_vs_addr2line", "BM_resolve_cold_ours/real_time",
          "BM_resolve_cold_addr2line/real_time"}});
}
