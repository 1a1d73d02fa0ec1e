// Growable buffers against the C++ library's: Vec::push from empty through
// every regrowth against std::vector::push_back, and String::push_str of
// short pieces (words, numbers, separators of 1 to 12 bytes) against
// std::string::append. Both sides run in turns over the same inputs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "support/ratio.hpp"

namespace {

// Vectors of 16, 1000 and 100000 elements built from empty: the growth
// policy and the per-element path.
void BM_vec_push_vs_std_vector(benchmark::State& st) {
    const auto n = static_cast<uint64_t>(st.range(0));
    const uint64_t rounds = 100000 / n + 1;
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [&] {
            for (uint64_t r = 0; r < rounds; ++r) {
                zelk::Vec<uint64_t> v;
                for (uint64_t i = 0; i < n; ++i) v.push(i);
                benchmark::DoNotOptimize(v.as_ptr());
            }
        },
        [&] {
            for (uint64_t r = 0; r < rounds; ++r) {
                std::vector<uint64_t> v;
                for (uint64_t i = 0; i < n; ++i) v.push_back(i);
                benchmark::DoNotOptimize(v.data());
            }
        },
        static_cast<double>(rounds * n), "std_vector_ns");
}
BENCHMARK(BM_vec_push_vs_std_vector)->Arg(16)->Arg(1000)->Arg(100000);

// 4096 pieces of 1 to 12 bytes appended to an empty string.
const std::vector<std::string> PIECES = [] {
    const char* const words[] = {" ",     ", ",      "id",     "=",          "42",
                                 "alpha", "1234567", "\n",     "identifier", "3.25",
                                 "[",     "]: ",     "(0x7f)", "-",          "ok"};
    std::mt19937_64 rng(1);
    std::vector<std::string> v;
    for (int i = 0; i < 4096; ++i) v.emplace_back(words[rng() % 15]);
    return v;
}();
void BM_string_push_str_vs_std_string(benchmark::State& st) {
    zelk_bench::alternate<zelk_bench::ThreadCpuClock>(
        st,
        [] {
            zelk::String s;
            for (const std::string& p : PIECES) s.push_str(zelk::Str(p.data(), p.size()));
            benchmark::DoNotOptimize(s.as_str().ptr);
        },
        [] {
            std::string s;
            for (const std::string& p : PIECES) s.append(p.data(), p.size());
            benchmark::DoNotOptimize(s.data());
        },
        static_cast<double>(PIECES.size()), "std_string_ns");
}
BENCHMARK(BM_string_push_str_vs_std_string);

}  // namespace

int main(int argc, char** argv) {
    const char* const names[] = {
        "vec_push_vs_std_vector/16",
        "vec_push_vs_std_vector/1000",
        "vec_push_vs_std_vector/100000",
        "string_push_str_vs_std_string",
    };
    return zelk_bench::run_and_print_ratios(argc, argv, zelk_bench::counter_pairs(names));
}
