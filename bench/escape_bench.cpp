// Debug of text (quoting and escaping) on 64 KiB of ASCII with a few escapes,
// of mixed Latin/CJK text and of emoji-heavy text, against {fmt}'s "{:?}"
// for strings, both appending to a std::string.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/fmt/mod.hpp"
#include "support/ratio.hpp"

namespace {

constexpr size_t SIZE = 1 << 16;

// Joins whole pieces, so no multi-byte character is cut. The loop stops once fewer than 17 bytes
// are left; as the longest piece has 9 bytes, the text ends between 65520 and 65528 bytes and
// never passes SIZE. A fixed seed gives the same text in each run.
std::string make_text(const std::vector<std::string>& pool, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() + 16 < SIZE) s += pool[rng() % pool.size()];
    return s;
}

// i selects the text and must match the order of NAMES. All three are built on the first call,
// which the benchmarks make before timing.
const std::string& text(int i) {
    static const std::string texts[] = {
        make_text({"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "\"lazy\" ", "dogs\n",
                   "0123 ", "{}[] ", "tab\t"},
                  1),
        make_text({"caf\xC3\xA9 ", "na\xC3\xAFve ",
                   "stra\xC3\x9F"
                   "e ",
                   "the ", "\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                   "\xED\x95\x9C\xEA\xB5\xAD ", "\xE3\x81\x8B\xE3\x81\xAA "},
                  2),
        make_text(
            {"\xF0\x9F\x98\x80", "\xF0\x9F\x8E\x89", "\xF0\x9F\x9A\x80", " ", "ok", "\xE2\x9D\xA4"},
            3),
    };
    return texts[i];
}
const char* NAMES[] = {"ascii", "mixed", "emoji"};

// Lets the formatting engine append to a std::string it does not own; the string must outlive this
// writer.
struct StdStringOut {
    std::string* s;
    void write_str(zelk::Str t) { s->append(t.ptr, t.len); }
};

void BM_ours(benchmark::State& state) {
    const std::string& in = text(static_cast<int>(state.range(0)));
    zelk::Str s(in.data(), in.size());
    std::string out;
    // Twice the text size leaves room for quotes and escapes, so the string need not regrow inside
    // the loop.
    out.reserve(2 * SIZE);
    for (auto _ : state) {
        // Empties the string but keeps its memory for the next iteration.
        out.clear();
        StdStringOut w{&out};
        (void)zelk::core::fmt::write(w, zelk::core::fmt::format_args<"{:?}">(s));
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input bytes, not the longer escaped output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_fmt(benchmark::State& state) {
    const std::string& in = text(static_cast<int>(state.range(0)));
    std::string_view s(in);
    std::string out;
    out.reserve(2 * SIZE);
    for (auto _ : state) {
        out.clear();
        fmt::format_to(std::back_inserter(out), "{:?}", s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

BENCHMARK(BM_ours)->DenseRange(0, 2);
BENCHMARK(BM_fmt)->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
    std::vector<zelk_bench::Pair> pairs;
    // For i = 2 this compares BM_ours/2 with BM_fmt/2 under the name str_debug_emoji_vs_fmt.
    for (int i = 0; i < 3; ++i)
        pairs.push_back({std::string("str_debug_") + NAMES[i] + "_vs_fmt",
                         "BM_ours/" + std::to_string(i), "BM_fmt/" + std::to_string(i)});
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
