// Runs the registered benchmarks and prints `ratio <name> <ours/peer>` lines
// computed from the same run.
#pragma once

#include <benchmark/benchmark.h>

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

// Replaces BENCHMARK_MAIN: runs everything, then prints one line per pair
// (per-iteration real time, lower is better; the median when the run has
// repetitions).
int run_and_print_ratios(int argc, char** argv, const std::vector<Pair>& pairs);

}  // namespace zelk_bench
