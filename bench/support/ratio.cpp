/*
 * Collects benchmark results while they are being reported and turns them into ratio lines
 * afterwards. A console reporter files adjusted times and counters under the full run name, with
 * medians kept apart from plain runs, and lookups prefer the median. Pairs are resolved after the
 * last benchmark, so their names must match the reported run names exactly, including a suffix
 * such as /real_time.
 */
#include "support/ratio.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>

namespace zelk_bench {

namespace {

class Recorder : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that the ratio lines start their lines.
    Recorder() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, double> times;
    std::map<std::string, double> medians;  // with --benchmark_repetitions
    // Counters by run name and counter name, the median like the times.
    std::map<std::string, std::map<std::string, double>> counters, median_counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                // A repeated run overwrites its earlier entry, so without a median the last
                // repetition counts. The time is in the run's own unit, so both runs of a pair
                // need the same unit.
                times[r.run_name.str()] = r.GetAdjustedRealTime();
                for (const auto& [k, c] : r.counters) counters[r.run_name.str()][k] = c.value;
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[r.run_name.str()] = r.GetAdjustedRealTime();
                for (const auto& [k, c] : r.counters)
                    median_counters[r.run_name.str()][k] = c.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The returned pointer points into this object's maps and is valid while the recorder lives.
    const double* counter(const std::string& run, const std::string& name) const {
        for (const auto* m : {&median_counters, &counters}) {
            auto r = m->find(run);
            if (r == m->end()) continue;
            auto c = r->second.find(name);
            if (c != r->second.end()) return &c->second;
        }
        return nullptr;
    }
    const double* find(const std::string& name) const {
        auto m = medians.find(name);
        if (m != medians.end()) return &m->second;
        auto t = times.find(name);
        return t != times.end() ? &t->second : nullptr;
    }
};

}  // namespace

void set_ratio_counters(benchmark::State& st, double ours_ns, double peer_ns, double calls,
                        const char* peer_name) {
    st.counters["ours_ns"] = ours_ns / calls;
    st.counters[peer_name] = peer_ns / calls;
    // The call count cancels out here: 3000 ns against 2000 ns gives 1.50 whatever `calls` is. A
    // zero peer time yields 0 instead of a division by zero.
    st.counters["ratio"] = peer_ns > 0 ? ours_ns / peer_ns : 0;
}

// For "a/b" this gives the printed name "a_b" and the run name "BM_a/b".
Pair counter_pair(const char* name) {
    std::string printed = name;
    for (char& c : printed)
        if (c == '/') c = '_';
    return Pair{printed, std::string("BM_") + name, "", "ratio"};
}

int run_and_print_ratios(int argc, char** argv, const std::vector<Pair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();
    for (const Pair& p : pairs) {
        if (!p.counter.empty()) {
            if (const double* r = rec.counter(p.ours, p.counter); r != nullptr)
                std::printf("ratio %s %.2f\n", p.name.c_str(), *r);
            continue;
        }
        const double* a = rec.find(p.ours);
        const double* b = rec.find(p.peer);
        // A run left out by a benchmark filter has no entry, and its pair is skipped.
        if (a == nullptr || b == nullptr || *b <= 0) continue;
        std::printf("ratio %s %.2f\n", p.name.c_str(), *a / *b);
    }
    return 0;
}

}  // namespace zelk_bench
