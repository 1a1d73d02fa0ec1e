// Number conversion against the peers: f64 shortest Display against
// std::to_chars, f64 with precision 6 against snprintf, parsing shortest f64
// texts against fast_float, std::from_chars and strtod, and u64 and i32
// parsing against std::from_chars. Inputs: 1024 values from random bit
// patterns (all magnitudes), the same for every contestant.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/src/fmt/float.hpp"
#include "core/src/num/imp/dec2flt/mod.hpp"
#include "core/src/num/imp/flt2dec/mod.hpp"
#include "core/src/num/mod.hpp"
#include "fast_float/fast_float.h"
#include "support/ratio.hpp"

namespace {

namespace zf = zelk::core::fmt;
namespace zn = zelk::core::num;
namespace f2d = zn::imp::flt2dec;

constexpr size_t N = 1024;

const std::vector<double>& doubles() {
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(1);
        std::vector<double> out;
        while (out.size() < N) {
            uint64_t b = rng();
            double d;
            std::memcpy(&d, &b, 8);
            if (std::isfinite(d)) out.push_back(d);
        }
        return out;
    }();
    return v;
}

const std::vector<std::string>& shortest_texts() {
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        for (double d : doubles()) {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.emplace_back(buf, r.ptr);
        }
        return out;
    }();
    return v;
}

template <class T>
const std::vector<std::string>& int_texts() {
    static const std::vector<std::string> v = [] {
        std::mt19937_64 rng(2);
        std::vector<std::string> out;
        for (size_t i = 0; i < N; ++i) {
            T x = static_cast<T>(rng() >> (rng() % 64));
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, x);
            out.emplace_back(buf, r.ptr);
        }
        return out;
    }();
    return v;
}

// A formatting output into a fixed buffer, as a program's buffered writer.
struct BufOut {
    char buf[512];
    size_t len = 0;
    zf::Result write_str(zelk::Str s) {
        std::memcpy(buf + len, s.ptr, s.len);
        len += s.len;
        return zf::OK;
    }
    zf::Result write_char(char32_t c) {
        buf[len++] = static_cast<char>(c);
        return zf::OK;
    }
};

void display_shortest_ours(benchmark::State& st) {
    const auto& in = doubles();
    BufOut out;
    for (auto _ : st) {
        for (double d : in) {
            out.len = 0;
            (void)zf::write(out, zf::format_args<"{}">(d));
            benchmark::DoNotOptimize(out.buf);
        }
    }
    st.SetItemsProcessed(st.iterations() * N);
}
// The digits and layout alone, without the engine.
void shortest_layout_ours(benchmark::State& st) {
    const auto& in = doubles();
    zelk::u8 buf[f2d::MAX_SIG_DIGITS];
    f2d::Part parts[4];
    zelk::u8 out[512];
    for (auto _ : st) {
        for (double d : in) {
            auto f = f2d::to_shortest_str(d, f2d::Sign::Minus, 0, {buf, sizeof buf}, {parts, 4});
            benchmark::DoNotOptimize(f.write({out, sizeof out}));
        }
    }
    st.SetItemsProcessed(st.iterations() * N);
}
void shortest_to_chars(benchmark::State& st) {
    const auto& in = doubles();
    char out[512];
    for (auto _ : st) {
        for (double d : in) {
            // Fixed notation: the layout that Display prints.
            auto r = std::to_chars(out, out + sizeof out, d, std::chars_format::fixed);
            benchmark::DoNotOptimize(r.ptr);
        }
    }
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(display_shortest_ours)->Name("f64_display_shortest_ours");
BENCHMARK(shortest_to_chars)->Name("f64_display_shortest_to_chars");
BENCHMARK(shortest_layout_ours)->Name("f64_shortest_layout_ours");
BENCHMARK(shortest_to_chars)->Name("f64_shortest_layout_to_chars");

// Precision 6 in fixed notation: values of moderate size, as printed in
// practice (the full range makes both sides print hundreds of digits).
const std::vector<double>& moderate() {
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(3);
        std::vector<double> out;
        for (size_t i = 0; i < N; ++i) {
            int e = static_cast<int>(rng() % 40) - 20;
            out.push_back(std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, e));
        }
        return out;
    }();
    return v;
}
void precision6_ours(benchmark::State& st) {
    const auto& in = moderate();
    BufOut out;
    for (auto _ : st) {
        for (double d : in) {
            out.len = 0;
            (void)zf::write(out, zf::format_args<"{:.6}">(d));
            benchmark::DoNotOptimize(out.buf);
        }
    }
    st.SetItemsProcessed(st.iterations() * N);
}
void precision6_snprintf(benchmark::State& st) {
    const auto& in = moderate();
    char out[512];
    for (auto _ : st) {
        for (double d : in) benchmark::DoNotOptimize(std::snprintf(out, sizeof out, "%.6f", d));
    }
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(precision6_ours)->Name("f64_precision6_ours");
BENCHMARK(precision6_snprintf)->Name("f64_precision6_snprintf");

void parse_ours(benchmark::State& st) {
    const auto& in = shortest_texts();
    for (auto _ : st) {
        for (const std::string& s : in)
            benchmark::DoNotOptimize(zn::float_from_str<double>(zelk::Str(s.data(), s.size())));
    }
    st.SetItemsProcessed(st.iterations() * N);
}
void parse_fast_float(benchmark::State& st) {
    const auto& in = shortest_texts();
    for (auto _ : st) {
        for (const std::string& s : in) {
            double d;
            benchmark::DoNotOptimize(fast_float::from_chars(s.data(), s.data() + s.size(), d));
            benchmark::DoNotOptimize(d);
        }
    }
    st.SetItemsProcessed(st.iterations() * N);
}
void parse_from_chars(benchmark::State& st) {
    const auto& in = shortest_texts();
    for (auto _ : st) {
        for (const std::string& s : in) {
            double d;
            benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), d));
            benchmark::DoNotOptimize(d);
        }
    }
    st.SetItemsProcessed(st.iterations() * N);
}
void parse_strtod(benchmark::State& st) {
    const auto& in = shortest_texts();
    for (auto _ : st) {
        for (const std::string& s : in) benchmark::DoNotOptimize(std::strtod(s.c_str(), nullptr));
    }
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(parse_ours)->Name("f64_parse_ours");
BENCHMARK(parse_fast_float)->Name("f64_parse_fast_float");
BENCHMARK(parse_from_chars)->Name("f64_parse_from_chars");
BENCHMARK(parse_strtod)->Name("f64_parse_strtod");

template <class T>
void int_ours(benchmark::State& st) {
    const auto& in = int_texts<T>();
    for (auto _ : st) {
        for (const std::string& s : in)
            benchmark::DoNotOptimize(zn::int_from_str<T>(zelk::Str(s.data(), s.size())));
    }
    st.SetItemsProcessed(st.iterations() * N);
}
template <class T>
void int_from_chars(benchmark::State& st) {
    const auto& in = int_texts<T>();
    for (auto _ : st) {
        for (const std::string& s : in) {
            T v;
            benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
            benchmark::DoNotOptimize(v);
        }
    }
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(int_ours<zelk::u64>)->Name("u64_parse_ours");
BENCHMARK(int_from_chars<zelk::u64>)->Name("u64_parse_from_chars");
BENCHMARK(int_ours<zelk::i32>)->Name("i32_parse_ours");
BENCHMARK(int_from_chars<zelk::i32>)->Name("i32_parse_from_chars");

}  // namespace

int main(int argc, char** argv) {
    return zelk_bench::run_and_print_ratios(
        argc, argv,
        {
            {"f64_display_shortest_vs_to_chars", "f64_display_shortest_ours",
             "f64_display_shortest_to_chars"},
            {"f64_shortest_layout_vs_to_chars", "f64_shortest_layout_ours",
             "f64_shortest_layout_to_chars"},
            {"f64_precision6_vs_snprintf", "f64_precision6_ours", "f64_precision6_snprintf"},
            {"f64_parse_vs_fast_float", "f64_parse_ours", "f64_parse_fast_float"},
            {"f64_parse_vs_from_chars", "f64_parse_ours", "f64_parse_from_chars"},
            {"f64_parse_vs_strtod", "f64_parse_ours", "f64_parse_strtod"},
            {"u64_parse_vs_from_chars", "u64_parse_ours", "u64_parse_from_chars"},
            {"i32_parse_vs_from_chars", "i32_parse_ours", "i32_parse_from_chars"},
        });
}
