// Runs the registered benchmarks and prints one `ratio <name> <ours/peer>`
// line per pair, from the same run. Pairs are named "<name>/ours" and
// "<name>/<peer>"; the ratio name is "<name>_vs_<peer>".
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zelk_bench {

class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

inline int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    for (const auto& [name, t] : rec.times) {
        const std::string suffix = "/ours";
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string base = name.substr(0, name.size() - suffix.size());
        for (const auto& [peer, u] : rec.times) {
            if (peer.compare(0, base.size() + 1, base + "/") != 0 || peer == name) continue;
            std::printf("ratio %s_vs_%s %.3f\n", base.c_str(), peer.substr(base.size() + 1).c_str(),
                        t / u);
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace zelk_bench
