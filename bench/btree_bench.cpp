// The ordered map against absl::btree_map and std::map: 1M random u64 keys
// (uniform over the whole range, as hashes and ids are) inserted in random
// order, looked up in another random order, iterated in order, and removed
// one by one in random order.
#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "alloc/src/collections/btree/map.hpp"
#include "support/ratio.hpp"

namespace {

using zelk::u64;
constexpr size_t N = 1'000'000;

const std::vector<u64>& keys() {
    static const std::vector<u64> k = [] {
        std::mt19937_64 rng(42);
        std::vector<u64> v(N);
        for (auto& x : v) x = rng();
        return v;
    }();
    return k;
}
// The same keys in a different random order.
const std::vector<u64>& probe_order() {
    static const std::vector<u64> k = [] {
        std::vector<u64> v = keys();
        std::shuffle(v.begin(), v.end(), std::mt19937_64(7));
        return v;
    }();
    return k;
}

struct Ours {
    zelk::BTreeMap<u64, u64> m;
    void insert(u64 k, u64 v) { m.insert(k, v); }
    const u64* find(u64 k) const { return m.get(k); }
    bool erase(u64 k) { return m.remove(k).is_some(); }
    u64 sum() const {
        u64 s = 0;
        for (auto kv : m) s += kv.key ^ kv.value;
        return s;
    }
};
template <class M>
struct Peer {
    M m;
    void insert(u64 k, u64 v) { m.insert({k, v}); }
    const u64* find(u64 k) const {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    }
    bool erase(u64 k) { return m.erase(k) != 0; }
    u64 sum() const {
        u64 s = 0;
        for (const auto& [k, v] : m) s += k ^ v;
        return s;
    }
};
using Absl = Peer<absl::btree_map<u64, u64>>;
using Std = Peer<std::map<u64, u64>>;

template <class M>
void fill(M& m) {
    for (u64 k : keys()) m.insert(k, k + 1);
}

template <class M>
void BM_insert(benchmark::State& st) {
    for (auto _ : st) {
        M m;
        fill(m);
        benchmark::DoNotOptimize(m.find(keys()[0]));
        st.PauseTiming();
        { M gone = std::move(m); }
        st.ResumeTiming();
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * N));
}

template <class M>
void BM_lookup(benchmark::State& st) {
    M m;
    fill(m);
    for (auto _ : st) {
        u64 s = 0;
        for (u64 k : probe_order()) s += *m.find(k);
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * N));
}

template <class M>
void BM_iterate(benchmark::State& st) {
    M m;
    fill(m);
    for (auto _ : st) benchmark::DoNotOptimize(m.sum());
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * N));
}

template <class M>
void BM_remove(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        M m;
        fill(m);
        st.ResumeTiming();
        size_t n = 0;
        for (u64 k : probe_order()) n += m.erase(k);
        benchmark::DoNotOptimize(n);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * N));
}

#define ZELK_MAP_BENCH(op)                                                               \
    BENCHMARK(BM_##op<Ours>)->Name("btree_" #op "_ours")->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_##op<Absl>)->Name("btree_" #op "_absl")->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_##op<Std>)->Name("btree_" #op "_std_map")->Unit(benchmark::kMillisecond)
ZELK_MAP_BENCH(insert);
ZELK_MAP_BENCH(lookup);
ZELK_MAP_BENCH(iterate);
ZELK_MAP_BENCH(remove);

}  // namespace

int main(int argc, char** argv) {
    std::vector<zelk_bench::Pair> pairs;
    for (const char* op : {"insert", "lookup", "iterate", "remove"}) {
        std::string base = std::string("btree_") + op;
        pairs.push_back({base + "_vs_absl", base + "_ours", base + "_absl"});
        pairs.push_back({base + "_vs_std_map", base + "_ours", base + "_std_map"});
    }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
