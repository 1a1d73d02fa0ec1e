// The slice sorts against the C++ library's sorts, pdqsort and vqsort (the
// vectorised record, integers only): 1M u64 drawn uniformly (random), already
// sorted, strictly descending, with 16 distinct values, and 100k short texts
// (1 to 16 lowercase letters, as identifiers and words are) compared by bytes.
#include <benchmark/benchmark.h>
#include <pdqsort.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/slice.hpp"
#include "support/ratio.hpp"

#if ZELK_BENCH_HAVE_VQSORT
#include <hwy/contrib/sort/vqsort.h>
#endif

namespace {

using zelk::u64;
constexpr size_t N = 1'000'000;
constexpr size_t TEXTS = 100'000;

// A borrowed text; ordered by its bytes, then by length.
struct Text {
    // Not owned: the bytes must outlive each Text and stay where they are.
    const char* p;
    size_t n;
    friend bool operator<(const Text& a, const Text& b) {
        // Compares only the shared length, as unsigned bytes. "ab" against "abc" gives 0 over two
        // bytes, so the shorter one comes first.
        int c = std::memcmp(a.p, b.p, a.n < b.n ? a.n : b.n);
        return c != 0 ? c < 0 : a.n < b.n;
    }
};

// Expects one of the names in PATTERNS; any other leaves the vector all zeros. The seed is fixed,
// so each call with the same name returns the same values.
std::vector<u64> make_u64(const std::string& pattern) {
    std::mt19937_64 rng(42);
    std::vector<u64> v(N);
    for (size_t i = 0; i < N; ++i) {
        if (pattern == "random") v[i] = rng();
        if (pattern == "sorted") v[i] = i;
        // Runs from 1000000 down to 1 with no duplicates, so it is strictly descending.
        if (pattern == "reversed") v[i] = N - i;
        if (pattern == "distinct16") v[i] = rng() % 16;
    }
    return v;
}

const std::vector<Text>& texts() {
    // Static because the returned Texts point into these strings for the rest of the program.
    static std::vector<std::string> storage;
    static std::vector<Text> t = [] {
        std::mt19937_64 rng(43);
        // Sized in full, and every string filled, before a pointer is taken. Growing the vector or
        // a string later could move the bytes and leave the Texts dangling.
        storage.resize(TEXTS);
        for (auto& s : storage) {
            s.resize(1 + rng() % 16);
            for (auto& c : s) c = static_cast<char>('a' + rng() % 26);
        }
        std::vector<Text> v;
        for (const auto& s : storage) v.push_back({s.data(), s.size()});
        return v;
    }();
    return t;
}

enum class Impl { StableOurs, StdStable, UnstableOurs, Pdq, StdSort, Vq };

template <class T>
void sort_with(Impl impl, std::vector<T>& v) {
    // A view of the vector's own memory, so our sorts work in place as the peers do.
    zelk::Slice<T> s{v.data(), v.size()};
    switch (impl) {
        case Impl::StableOurs:
            zelk::alloc::slice::sort(s);
            break;
        case Impl::StdStable:
            std::stable_sort(v.begin(), v.end());
            break;
        case Impl::UnstableOurs:
            zelk::alloc::slice::sort_unstable(s);
            break;
        case Impl::Pdq:
            pdqsort(v.begin(), v.end());
            break;
        case Impl::StdSort:
            std::sort(v.begin(), v.end());
            break;
        case Impl::Vq:
#if ZELK_BENCH_HAVE_VQSORT
            // Decided at compile time, because vqsort has no ordering for Text and the call would
            // not compile for it.
            if constexpr (std::is_same_v<T, u64>) {
                // Built on the first call and kept, so later sorts do not pay for constructing it.
                static hwy::Sorter sorter;
                sorter(v.data(), v.size(), hwy::SortAscending());
            }
#endif
            break;
    }
}

// Both sides on the same input in every iteration, each timed on its own
// copy: on a shared machine whose speed drifts, the ratio of these sums is
// steadier than that of two separate runs.
template <class T>
void run_alternating(benchmark::State& st, const std::vector<T>& input, Impl ours, Impl peer,
                     const char* peer_name) {
    using Clock = std::chrono::steady_clock;
    using Ns = std::chrono::duration<double, std::nano>;
    // Allocated once, outside the loop, so the iterations only overwrite them.
    std::vector<T> a(input.size()), b(input.size());
    Clock::duration to{}, tp{};
    for (auto _ : st) {
        // Restores the original order before the clock starts. The sorts work in place, so without
        // this every iteration after the first would be given sorted data.
        std::copy(input.begin(), input.end(), a.begin());
        auto t0 = Clock::now();
        sort_with(ours, a);
        auto t1 = Clock::now();
        std::copy(input.begin(), input.end(), b.begin());
        auto t2 = Clock::now();
        sort_with(peer, b);
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        to += t1 - t0;
        tp += t3 - t2;
    }
    // Looks at the buffers after the loop, so it checks the final iteration's output and costs no
    // measured time.
    if (!std::is_sorted(a.begin(), a.end()) || !std::is_sorted(b.begin(), b.end()))
        st.SkipWithError("not sorted");
    zelk_bench::set_ratio_counters(st, Ns(to).count(), Ns(tp).count(),
                                   static_cast<double>(st.iterations()), peer_name);
}

// One row per contest: which two sorts to run, the suffix of the benchmark name, and the counter
// that holds the peer's time.
struct Comparison {
    Impl ours;
    Impl peer;
    const char* name;  // "<ours>_vs_<peer>"
    const char* peer_ns;
};
constexpr Comparison COMPARISONS[] = {
    {Impl::StableOurs, Impl::StdStable, "stable_vs_std_stable_sort", "std_stable_sort_ns"},
    {Impl::UnstableOurs, Impl::Pdq, "unstable_vs_pdqsort", "pdqsort_ns"},
    {Impl::UnstableOurs, Impl::StdSort, "unstable_vs_std_sort", "std_sort_ns"},
#if ZELK_BENCH_HAVE_VQSORT
    {Impl::UnstableOurs, Impl::Vq, "unstable_vs_vqsort", "vqsort_ns"},
#endif
};
const char* const PATTERNS[] = {"random", "sorted", "reversed", "distinct16"};

// The benchmark names, which are also the names of the ratio lines.
std::vector<std::string> register_all() {
    std::vector<std::string> names;
    for (const char* p : PATTERNS) {
        // Never deleted: the registered lambda keeps the pointer and runs after this function has
        // returned. The comparisons for one pattern share the input, which run_alternating only
        // reads.
        auto* input = new std::vector<u64>(make_u64(p));
        for (const auto& c : COMPARISONS) {
            // For example "sort_u64_random_unstable_vs_pdqsort".
            names.push_back(std::string("sort_u64_") + p + "_" + c.name);
            benchmark::RegisterBenchmark(names.back().c_str(), [input, c](benchmark::State& st) {
                run_alternating(st, *input, c.ours, c.peer, c.peer_ns);
            })->Unit(benchmark::kMillisecond);
        }
    }
    for (const auto& c : COMPARISONS) {
        // vqsort handles integers only; sort_with would leave the texts unsorted.
        if (c.peer == Impl::Vq) continue;
        names.push_back(std::string("sort_texts_") + c.name);
        benchmark::RegisterBenchmark(names.back().c_str(), [c](benchmark::State& st) {
            // The first call to texts() builds them while the arguments are evaluated, before the
            // timed loop begins.
            run_alternating(st, texts(), c.ours, c.peer, c.peer_ns);
        })->Unit(benchmark::kMillisecond);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<zelk_bench::Pair> pairs;
    // Registration has to come before the run below. Each name serves as both ratio name and
    // benchmark name, and the peer is empty because one benchmark times both sides.
    for (const auto& name : register_all()) pairs.push_back({name, name, "", "ratio"});
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
