#include "support/ratio.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace zelk_bench {

namespace {

class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int run_and_print_ratios(int argc, char** argv, const std::vector<Pair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();
    for (const Pair& p : pairs) {
        auto a = rec.times.find(p.ours);
        auto b = rec.times.find(p.peer);
        if (a == rec.times.end() || b == rec.times.end() || b->second <= 0) continue;
        std::printf("ratio %s %.2f\n", p.name.c_str(), a->second / b->second);
    }
    return 0;
}

}  // namespace zelk_bench
