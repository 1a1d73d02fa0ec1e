// Random bytes from the kernel against glibc's getrandom with the same flags:
// 16 bytes (a pair of hash-map keys, the size programs ask for most) and a
// 4096-byte block (a seed pool or a random file name batch).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/random.h>

#include <vector>

#include "std/src/random.hpp"
#include "std/src/sys/random/linux.hpp"
#include "support/ratio.hpp"

namespace {

void fill_ours(benchmark::State& st) {
    std::vector<unsigned char> buf(static_cast<size_t>(st.range(0)));
    zelk::std::random::DefaultRandomSource src;
    for (auto _ : st) {
        src.fill_bytes({buf.data(), buf.size()});
        benchmark::DoNotOptimize(buf.data());
    }
}

void fill_glibc(benchmark::State& st) {
    std::vector<unsigned char> buf(static_cast<size_t>(st.range(0)));
    for (auto _ : st) {
        if (getrandom(buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) abort();
        benchmark::DoNotOptimize(buf.data());
    }
}

void keys_ours(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(zelk::std::sys::random::linux::hashmap_random_keys());
}

void keys_glibc(benchmark::State& st) {
    unsigned char b[16];
    for (auto _ : st) {
        if (getrandom(b, sizeof b, GRND_INSECURE) != 16) abort();
        benchmark::DoNotOptimize(b);
    }
}

BENCHMARK(fill_ours)->Arg(16)->Arg(4096);
BENCHMARK(fill_glibc)->Arg(16)->Arg(4096);
BENCHMARK(keys_ours);
BENCHMARK(keys_glibc);

}  // namespace

int main(int argc, char** argv) {
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {{"fill_16b_vs_glibc_getrandom", "fill_ours/16", "fill_glibc/16"},
         {"fill_4096b_vs_glibc_getrandom", "fill_ours/4096", "fill_glibc/4096"},
         {"hashmap_keys_vs_glibc_getrandom_insecure", "keys_ours", "keys_glibc"}});
}
