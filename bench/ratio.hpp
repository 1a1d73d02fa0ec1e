// The `ratio <name> <ours/peer>` lines every benchmark program ends with,
// computed from the CPU time per iteration of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class Collecting : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Runs every registered benchmark, then prints one ratio per pair
// {name, ours, peer} of benchmark names.
inline int run_and_report(
    int argc, char** argv,
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collecting rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    for (const auto& [name, p] : pairs) {
        auto a = rep.times.find(p.first), b = rep.times.find(p.second);
        if (a == rep.times.end() || b == rep.times.end() || b->second == 0) continue;
        std::printf("ratio %s %.2f\n", name.c_str(), a->second / b->second);
    }
    return 0;
}

}  // namespace bench
