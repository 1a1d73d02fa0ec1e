// The formatting engine against {fmt}, snprintf and std::to_chars.
#include <benchmark/benchmark.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc/src/fmt.hpp"
#include "core/src/fmt/mod.hpp"
#include "support/ratio.hpp"

namespace {

namespace zf = zelk::core::fmt;
using zelk::u128;

// A fixed buffer as output: what a line writer does before it flushes.
struct Buffer {
    char data[256];
    size_t len = 0;
    zf::Result write_str(zelk::Str s) {
        std::memcpy(data + len, s.ptr, s.len);
        len += s.len;
        return zf::OK;
    }
};

constexpr size_t N = 1024;

template <class T>
std::vector<T> values() {
    std::mt19937_64 rng(1);
    std::vector<T> v(N);
    // Every magnitude equally often, as real data has.
    for (auto& x : v) {
        u128 r = (static_cast<u128>(rng()) << 64) | rng();
        x = static_cast<T>(r >> (rng() % (8 * sizeof(T))));
        if (std::is_signed_v<T> && (rng() & 1)) x = static_cast<T>(0 - x);
    }
    return v;
}

const std::vector<uint64_t> U64 = values<uint64_t>();
const std::vector<int64_t> I64 = values<int64_t>();
const std::vector<int32_t> I32 = values<int32_t>();
const std::vector<u128> U128 = values<u128>();
const char* const WORDS[] = {"alpha", "beta", "gamma", "delta", "an", "identifier"};

// format_inner("{} {} {}") of a string, a u64 and an i32.
void format3_ours(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        zelk::Str w = zelk::Str::from_cstr(WORDS[i % 6]);
        zelk::String s = zelk::alloc::fmt::format<"{} {} {}">(w, U64[i % N], I32[i % N]);
        benchmark::DoNotOptimize(s.as_str().ptr);
        ++i;
    }
}
void format3_fmt(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        std::string s = fmt::format("{} {} {}", WORDS[i % 6], U64[i % N], I32[i % N]);
        benchmark::DoNotOptimize(s.data());
        ++i;
    }
}
void format3_snprintf(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[64];
        int n = snprintf(buf, sizeof buf, "%s %llu %d", WORDS[i % 6],
                         static_cast<unsigned long long>(U64[i % N]), I32[i % N]);
        std::string s(buf, static_cast<size_t>(n));
        benchmark::DoNotOptimize(s.data());
        ++i;
    }
}

// core::fmt::write into a buffer against {fmt}'s run-time and compiled formats.
void write3_ours(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        Buffer b;
        zelk::Str w = zelk::Str::from_cstr(WORDS[i % 6]);
        (void)zf::write(b, zf::format_args<"{} {} {}">(w, U64[i % N], I32[i % N]));
        benchmark::DoNotOptimize(b.data);
        ++i;
    }
}
void write3_fmt(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[256];
        auto* end = fmt::format_to(buf, "{} {} {}", WORDS[i % 6], U64[i % N], I32[i % N]);
        benchmark::DoNotOptimize(end);
        ++i;
    }
}
void write3_fmt_compile(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[256];
        auto* end =
            fmt::format_to(buf, FMT_COMPILE("{} {} {}"), WORDS[i % 6], U64[i % N], I32[i % N]);
        benchmark::DoNotOptimize(end);
        ++i;
    }
}

// Padded placeholders: width, fill and the hexadecimal prefix.
void write_padded_ours(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        Buffer b;
        (void)zf::write(b, zf::format_args<"[{:>12}] {:#018x}">(I32[i % N], U64[i % N]));
        benchmark::DoNotOptimize(b.data);
        ++i;
    }
}
void write_padded_fmt_compile(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[256];
        auto* end = fmt::format_to(buf, FMT_COMPILE("[{:>12}] {:#018x}"), I32[i % N], U64[i % N]);
        benchmark::DoNotOptimize(end);
        ++i;
    }
}

// Integers to decimal: format_into against to_chars and fmt::format_int.
template <class T>
void dec_ours(benchmark::State& st, const std::vector<T>& v) {
    size_t i = 0;
    for (auto _ : st) {
        uint8_t buf[40];
        zelk::Str s = zf::num::format_into(v[i++ % N], buf);
        benchmark::DoNotOptimize(s.ptr);
        benchmark::ClobberMemory();
    }
}
template <class T>
void dec_to_chars(benchmark::State& st, const std::vector<T>& v) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[48];
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ % N]);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    }
}
template <class T>
void dec_format_int(benchmark::State& st, const std::vector<T>& v) {
    size_t i = 0;
    for (auto _ : st) {
        fmt::format_int f(v[i++ % N]);
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
}
void u128_fmt(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[48];
        auto* end = fmt::format_to(buf, FMT_COMPILE("{}"), U128[i++ % N]);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
}

// u64 to lower-case hexadecimal through a formatter.
void hex_ours(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        Buffer b;
        zf::Formatter f = zf::Formatter::new_(b);
        (void)zf::fmt_lower_hex(U64[i++ % N], f);
        benchmark::DoNotOptimize(b.data);
    }
}
void hex_to_chars(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, U64[i++ % N], 16);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    }
}
void hex_fmt_compile(benchmark::State& st) {
    size_t i = 0;
    for (auto _ : st) {
        char buf[24];
        auto* end = fmt::format_to(buf, FMT_COMPILE("{:x}"), U64[i++ % N]);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(format3_ours);
BENCHMARK(format3_fmt);
BENCHMARK(format3_snprintf);
BENCHMARK(write3_ours);
BENCHMARK(write3_fmt);
BENCHMARK(write3_fmt_compile);
BENCHMARK(write_padded_ours);
BENCHMARK(write_padded_fmt_compile);
BENCHMARK_CAPTURE(dec_ours, u64, U64)->Name("u64_dec_ours");
BENCHMARK_CAPTURE(dec_to_chars, u64, U64)->Name("u64_dec_to_chars");
BENCHMARK_CAPTURE(dec_format_int, u64, U64)->Name("u64_dec_format_int");
BENCHMARK_CAPTURE(dec_ours, i64, I64)->Name("i64_dec_ours");
BENCHMARK_CAPTURE(dec_to_chars, i64, I64)->Name("i64_dec_to_chars");
BENCHMARK_CAPTURE(dec_format_int, i64, I64)->Name("i64_dec_format_int");
BENCHMARK_CAPTURE(dec_ours, u128, U128)->Name("u128_dec_ours");
BENCHMARK_CAPTURE(dec_to_chars, u128, U128)->Name("u128_dec_to_chars");
BENCHMARK(u128_fmt)->Name("u128_dec_fmt_compile");
BENCHMARK(hex_ours)->Name("u64_hex_ours");
BENCHMARK(hex_to_chars)->Name("u64_hex_to_chars");
BENCHMARK(hex_fmt_compile)->Name("u64_hex_fmt_compile");

}  // namespace

int main(int argc, char** argv) {
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {
            {"format_3args_vs_fmt", "format3_ours", "format3_fmt"},
            {"format_3args_vs_snprintf", "format3_ours", "format3_snprintf"},
            {"write_3args_vs_fmt_format_to", "write3_ours", "write3_fmt"},
            {"write_3args_vs_fmt_compile", "write3_ours", "write3_fmt_compile"},
            {"write_padded_vs_fmt_compile", "write_padded_ours", "write_padded_fmt_compile"},
            {"u64_dec_vs_to_chars", "u64_dec_ours", "u64_dec_to_chars"},
            {"u64_dec_vs_format_int", "u64_dec_ours", "u64_dec_format_int"},
            {"i64_dec_vs_to_chars", "i64_dec_ours", "i64_dec_to_chars"},
            {"i64_dec_vs_format_int", "i64_dec_ours", "i64_dec_format_int"},
            {"u128_dec_vs_to_chars", "u128_dec_ours", "u128_dec_to_chars"},
            {"u128_dec_vs_fmt_compile", "u128_dec_ours", "u128_dec_fmt_compile"},
            {"u64_hex_vs_to_chars", "u64_hex_ours", "u64_hex_to_chars"},
            {"u64_hex_vs_fmt_compile", "u64_hex_ours", "u64_hex_fmt_compile"},
        });
}
