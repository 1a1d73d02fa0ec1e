// Runs the registered benchmarks and prints `ratio <name> <ours/peer>` lines
// computed from the same run.
#pragma once

#include <string>
#include <vector>

namespace zelk_bench {

struct Pair {
    std::string name;  // printed after "ratio "
    std::string ours;  // benchmark run names
    std::string peer;
};

// Replaces BENCHMARK_MAIN: runs everything, then prints one line per pair
// (per-iteration real time, lower is better).
int run_and_print_ratios(int argc, char** argv, const std::vector<Pair>& pairs);

}  // namespace zelk_bench
