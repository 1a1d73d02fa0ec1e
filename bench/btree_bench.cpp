// The ordered map against absl::btree_map and std::map: 1M random u64 keys
// (uniform over the whole range, as hashes and ids are) inserted in random
// order, looked up in another random order, iterated in order, and removed
// one by one in random order. The time of filling and dropping the map
// outside the measured operation is not counted.
#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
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

using Clock = std::chrono::steady_clock;

// One operation over 1M keys on a fresh or a filled map; returns the time of
// the operation alone.
template <class M>
Clock::duration timed(const std::string& op) {
    M m;
    if (op == "insert") {
        auto t0 = Clock::now();
        fill(m);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(m.find(keys()[0]));
        return t1 - t0;
    }
    fill(m);
    auto t0 = Clock::now();
    if (op == "lookup") {
        u64 s = 0;
        for (u64 k : probe_order()) s += *m.find(k);
        benchmark::DoNotOptimize(s);
    } else if (op == "iterate") {
        benchmark::DoNotOptimize(m.sum());
    } else {
        size_t n = 0;
        for (u64 k : probe_order()) n += m.erase(k);
        benchmark::DoNotOptimize(n);
    }
    return Clock::now() - t0;
}

// The three maps in turns in every iteration: on a shared machine whose
// speed drifts, the ratios of these sums are steadier than those of
// separate runs.
void BM_alternating(benchmark::State& st, const std::string& op) {
    using Ns = std::chrono::duration<double, std::nano>;
    Clock::duration to{}, ta{}, ts{};
    for (auto _ : st) {
        to += timed<Ours>(op);
        ta += timed<Absl>(op);
        ts += timed<Std>(op);
    }
    double calls = static_cast<double>(st.iterations() * N);
    st.counters["ours_ns"] = Ns(to).count() / calls;
    st.counters["absl_ns"] = Ns(ta).count() / calls;
    st.counters["std_map_ns"] = Ns(ts).count() / calls;
    st.counters["ratio_absl"] = Ns(to).count() / Ns(ta).count();
    st.counters["ratio_std_map"] = Ns(to).count() / Ns(ts).count();
}

const char* const OPS[] = {"insert", "lookup", "iterate", "remove"};

}  // namespace

int main(int argc, char** argv) {
    std::vector<zelk_bench::Pair> pairs;
    for (const char* op : OPS) {
        std::string name = std::string("btree_") + op;
        benchmark::RegisterBenchmark(name.c_str(), [op](benchmark::State& st) {
            BM_alternating(st, op);
        })->Unit(benchmark::kMillisecond);
        pairs.push_back({name + "_vs_absl", name, "", "ratio_absl"});
        pairs.push_back({name + "_vs_std_map", name, "", "ratio_std_map"});
    }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
