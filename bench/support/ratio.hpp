// Runs the registered benchmarks and prints `ratio <name> <ours/peer>` lines
// computed from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>
#include <vector>

namespace zelk_bench {

struct Pair {
    std::string name;  // printed after "ratio "
    std::string ours;  // benchmark run names
    std::string peer;
    // When set, the ratio is this counter of the run `ours` (a benchmark that
    // times both sides in the same iterations), and `peer` is unused.
    std::string counter = {};
};

// For a benchmark that times both sides itself (in turns, in the same
// iterations): each side's time per call and their ratio, as the counters
// "ours_ns", `peer_name` and "ratio"; pair it by its "ratio" counter.
void set_ratio_counters(benchmark::State& st, double ours_ns, double peer_ns, double calls,
                        const char* peer_name);

// The processor time of the calling thread: what a single-threaded loop
// costs, without the time it waited for the processor on a busy machine.
struct ThreadCpuClock {
    using duration = ::std::chrono::nanoseconds;
    using time_point = ::std::chrono::time_point<ThreadCpuClock, duration>;
    static time_point now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(ts.tv_sec * 1000000000LL + ts.tv_nsec));
    }
};

// Runs `ours` and `peer` in turns in every iteration, and which goes first
// alternates, so that the machine's drift over a run (other load, frequency,
// where the scheduler puts a thread) falls on both alike; the ratio counters
// come from the same iterations. Each call of either does `calls` operations.
// Wall time by default; ThreadCpuClock for work that never waits.
template <class Clock = ::std::chrono::steady_clock, class Ours, class Peer>
void alternate(benchmark::State& st, Ours&& ours, Peer&& peer, double calls,
               const char* peer_name) {
    typename Clock::duration ours_t{}, peer_t{};
    auto timed = [](auto& op, typename Clock::duration& sum) {
        const auto t0 = Clock::now();
        op();
        sum += Clock::now() - t0;
    };
    bool ours_first = true;
    for (auto _ : st) {
        if (ours_first) {
            timed(ours, ours_t);
            timed(peer, peer_t);
        } else {
            timed(peer, peer_t);
            timed(ours, ours_t);
        }
        ours_first = !ours_first;
    }
    using Ns = ::std::chrono::duration<double, ::std::nano>;
    set_ratio_counters(st, Ns(ours_t).count(), Ns(peer_t).count(),
                       calls * static_cast<double>(st.iterations()), peer_name);
}

// A benchmark that runs both sides itself (`alternate`): the ratio counter
// of the benchmark "BM_" + name, printed under the name with '/' turned
// into '_'.
Pair counter_pair(const char* name);
template <size_t K>
std::vector<Pair> counter_pairs(const char* const (&names)[K]) {
    std::vector<Pair> out;
    for (const char* n : names) out.push_back(counter_pair(n));
    return out;
}

// Replaces BENCHMARK_MAIN: runs everything, then prints one line per pair
// (per-iteration real time, lower is better; the median when the run has
// repetitions).
int run_and_print_ratios(int argc, char** argv, const std::vector<Pair>& pairs);

}  // namespace zelk_bench
