// The slice sorts against the C++ library's sorts, pdqsort and vqsort (the
// vectorised record, integers only): 1M u64 drawn uniformly (random), already
// sorted, strictly descending, with 16 distinct values, and 100k short texts
// (1 to 16 lowercase letters, as identifiers and words are) compared by bytes.
#include <benchmark/benchmark.h>
#include <pdqsort.h>

#include <algorithm>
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
    const char* p;
    size_t n;
    friend bool operator<(const Text& a, const Text& b) {
        int c = std::memcmp(a.p, b.p, a.n < b.n ? a.n : b.n);
        return c != 0 ? c < 0 : a.n < b.n;
    }
};

std::vector<u64> make_u64(const std::string& pattern) {
    std::mt19937_64 rng(42);
    std::vector<u64> v(N);
    for (size_t i = 0; i < N; ++i) {
        if (pattern == "random") v[i] = rng();
        if (pattern == "sorted") v[i] = i;
        if (pattern == "reversed") v[i] = N - i;
        if (pattern == "distinct16") v[i] = rng() % 16;
    }
    return v;
}

const std::vector<Text>& texts() {
    static std::vector<std::string> storage;
    static std::vector<Text> t = [] {
        std::mt19937_64 rng(43);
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
            if constexpr (std::is_same_v<T, u64>) {
                static hwy::Sorter sorter;
                sorter(v.data(), v.size(), hwy::SortAscending());
            }
#endif
            break;
    }
}

template <class T>
void run(benchmark::State& st, const std::vector<T>& input, Impl impl) {
    std::vector<T> work(input.size());
    for (auto _ : st) {
        st.PauseTiming();
        std::copy(input.begin(), input.end(), work.begin());
        st.ResumeTiming();
        sort_with(impl, work);
        benchmark::DoNotOptimize(work.data());
    }
    if (!std::is_sorted(work.begin(), work.end())) st.SkipWithError("not sorted");
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * input.size()));
}

struct ImplName {
    Impl impl;
    const char* name;
};
constexpr ImplName IMPLS[] = {
    {Impl::StableOurs, "stable_ours"},
    {Impl::StdStable, "std_stable_sort"},
    {Impl::UnstableOurs, "unstable_ours"},
    {Impl::Pdq, "pdqsort"},
    {Impl::StdSort, "std_sort"},
#if ZELK_BENCH_HAVE_VQSORT
    {Impl::Vq, "vqsort"},
#endif
};
const char* const PATTERNS[] = {"random", "sorted", "reversed", "distinct16"};

void register_all() {
    for (const char* p : PATTERNS) {
        auto* input = new std::vector<u64>(make_u64(p));
        for (const auto& im : IMPLS) {
            Impl impl = im.impl;
            benchmark::RegisterBenchmark(
                (std::string("sort_u64_") + p + "_" + im.name).c_str(),
                [input, impl](benchmark::State& st) { run(st, *input, impl); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const auto& im : IMPLS) {
        if (im.impl == Impl::Vq) continue;
        Impl impl = im.impl;
        benchmark::RegisterBenchmark((std::string("sort_texts_") + im.name).c_str(),
                                     [impl](benchmark::State& st) { run(st, texts(), impl); })
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    std::vector<zelk_bench::Pair> pairs;
    std::vector<std::string> inputs;
    for (const char* p : PATTERNS) inputs.push_back(std::string("sort_u64_") + p);
    inputs.push_back("sort_texts");
    for (const auto& in : inputs) {
        pairs.push_back(
            {in + "_stable_vs_std_stable_sort", in + "_stable_ours", in + "_std_stable_sort"});
        pairs.push_back({in + "_unstable_vs_pdqsort", in + "_unstable_ours", in + "_pdqsort"});
        pairs.push_back({in + "_unstable_vs_std_sort", in + "_unstable_ours", in + "_std_sort"});
#if ZELK_BENCH_HAVE_VQSORT
        if (in != "sort_texts")
            pairs.push_back({in + "_unstable_vs_vqsort", in + "_unstable_ours", in + "_vqsort"});
#endif
    }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
