// Byte search: our memchr and memrchr (on x86-64 32-byte AVX2 vectors where
// the processor has them, else 16-byte SSE2 ones, as glibc chooses too)
// against glibc's, with the byte at the far end of the text (every byte
// examined), over text lengths from a short line to 64 KiB; and the newline
// search of a line writer on 40-byte lines.
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/src/slice/memchr.hpp"
#include "support/ratio.hpp"

namespace {

namespace mc = zelk::core::slice::memchr;
using zelk::Option;
using zelk::Slice;
using zelk::u8;

constexpr size_t SIZES[] = {16, 64, 256, 4096, 65536};

// The text starts 3 bytes past an aligned address, so the head is searched
// byte by byte as in real use.
struct Text {
    std::vector<u8> storage;
    const u8* p;
    explicit Text(size_t n) : storage(n + 16, 'a') { p = storage.data() + 3; }
};

Option<size_t> ours_memchr(const u8* p, size_t n) { return mc::memchr('\n', {p, n}); }
Option<size_t> ours_memrchr(const u8* p, size_t n) { return mc::memrchr('\n', {p, n}); }
const void* glibc_memchr(const u8* p, size_t n) { return memchr(p, '\n', n); }
const void* glibc_memrchr(const u8* p, size_t n) { return memrchr(p, '\n', n); }
#if defined(__x86_64__)
Option<size_t> sse2_memchr(const u8* p, size_t n) { return mc::memchr_sse2('\n', {p, n}); }
Option<size_t> sse2_memrchr(const u8* p, size_t n) { return mc::memrchr_sse2('\n', {p, n}); }
#endif

// A text of the benchmark's length with the byte where a search in that
// direction finds it last.
Text text_for(const benchmark::State& st, bool backward) {
    size_t n = static_cast<size_t>(st.range(0));
    Text t(n);
    const_cast<u8*>(t.p)[backward ? 0 : n - 1] = '\n';
    return t;
}

template <auto Search>
void search_once(const Text& t, size_t n) {
    benchmark::DoNotOptimize(t.p);
    auto r = Search(t.p, n);
    benchmark::DoNotOptimize(r);
}

template <auto Search, bool Backward>
void BM_search(benchmark::State& st) {
    size_t n = static_cast<size_t>(st.range(0));
    Text t = text_for(st, Backward);
    for (auto _ : st) search_once<Search>(t, n);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (size_t n : SIZES) b->Arg(static_cast<int64_t>(n));
}
BENCHMARK(BM_search<ours_memchr, false>)->Name("BM_memchr_ours")->Apply(sizes);
BENCHMARK(BM_search<glibc_memchr, false>)->Name("BM_memchr_glibc")->Apply(sizes);
BENCHMARK(BM_search<ours_memrchr, true>)->Name("BM_memrchr_ours")->Apply(sizes);
BENCHMARK(BM_search<glibc_memrchr, true>)->Name("BM_memrchr_glibc")->Apply(sizes);

#if defined(__x86_64__)
// The 16-byte form on its own, which machines without AVX2 run: against
// glibc's own SSE2 form under GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2.
constexpr size_t SSE2_SIZES[] = {64, 256, 4096, 65536};
void sse2_sizes(benchmark::internal::Benchmark* b) {
    for (size_t n : SSE2_SIZES) b->Arg(static_cast<int64_t>(n));
}
BENCHMARK(BM_search<sse2_memchr, false>)->Name("BM_memchr_sse2")->Apply(sse2_sizes);
BENCHMARK(BM_search<sse2_memrchr, true>)->Name("BM_memrchr_sse2")->Apply(sse2_sizes);
#endif

// 64 KiB of 40-byte lines, searched line by line from the front.
std::string lines() {
    std::string s;
    while (s.size() < 65536) s += "a line of text that is forty bytes long\n";
    return s;
}
void BM_lines_ours(benchmark::State& st) {
    std::string s = lines();
    for (auto _ : st) {
        Slice<const u8> rest{reinterpret_cast<const u8*>(s.data()), s.size()};
        size_t count = 0;
        for (;;) {
            auto r = mc::memchr('\n', rest);
            if (r.is_none()) break;
            rest.ptr += *r + 1;
            rest.len -= *r + 1;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}
void BM_lines_glibc(benchmark::State& st) {
    std::string s = lines();
    for (auto _ : st) {
        const char* p = s.data();
        size_t len = s.size();
        size_t count = 0;
        for (;;) {
            const char* r = static_cast<const char*>(memchr(p, '\n', len));
            if (r == nullptr) break;
            len -= static_cast<size_t>(r - p) + 1;
            p = r + 1;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}

// Both sides in every iteration, in alternating batches of about 64 KiB of
// text each: on a shared machine whose speed drifts between runs, the ratio
// of these sums is steadier than that of two separate runs.
template <auto Ours, auto Peer, bool Backward>
void BM_alternating(benchmark::State& st) {
    using Clock = std::chrono::steady_clock;
    using Ns = std::chrono::duration<double, std::nano>;
    size_t n = static_cast<size_t>(st.range(0));
    Text t = text_for(st, Backward);
    const size_t batch = n >= 8192 ? 8 : 65536 / n;
    Clock::duration to{}, tp{};
    for (auto _ : st) {
        const auto t0 = Clock::now();
        for (size_t i = 0; i < batch; ++i) search_once<Ours>(t, n);
        const auto t1 = Clock::now();
        for (size_t i = 0; i < batch; ++i) search_once<Peer>(t, n);
        const auto t2 = Clock::now();
        to += t1 - t0;
        tp += t2 - t1;
    }
    zelk_bench::set_ratio_counters(st, Ns(to).count(), Ns(tp).count(),
                                   static_cast<double>(st.iterations() * batch), "glibc_ns");
}
BENCHMARK(BM_alternating<ours_memchr, glibc_memchr, false>)
    ->Name("BM_memchr_alternating")
    ->Apply(sizes);
BENCHMARK(BM_alternating<ours_memrchr, glibc_memrchr, true>)
    ->Name("BM_memrchr_alternating")
    ->Apply(sizes);
BENCHMARK(BM_lines_ours);
BENCHMARK(BM_lines_glibc);

}  // namespace

int main(int argc, char** argv) {
    std::vector<zelk_bench::Pair> pairs;
    for (const char* f : {"memchr", "memrchr"})
        for (size_t n : SIZES) {
            std::string arg = "/" + std::to_string(n);
            pairs.push_back({std::string(f) + "_" + std::to_string(n) + "_vs_glibc",
                             "BM_" + std::string(f) + "_ours" + arg,
                             "BM_" + std::string(f) + "_glibc" + arg});
        }
    for (const char* f : {"memchr", "memrchr"})
        for (size_t n : SIZES)
            pairs.push_back({std::string(f) + "_" + std::to_string(n) + "_vs_glibc_alternating",
                             "BM_" + std::string(f) + "_alternating/" + std::to_string(n), "",
                             "ratio"});
    pairs.push_back({"memchr_40b_lines_vs_glibc", "BM_lines_ours", "BM_lines_glibc"});
#if defined(__x86_64__)
    for (const char* f : {"memchr", "memrchr"})
        for (size_t n : SSE2_SIZES) {
            std::string arg = "/" + std::to_string(n);
            pairs.push_back({std::string(f) + "_sse2_" + std::to_string(n) + "_vs_glibc",
                             "BM_" + std::string(f) + "_sse2" + arg,
                             "BM_" + std::string(f) + "_glibc" + arg});
        }
#endif
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
