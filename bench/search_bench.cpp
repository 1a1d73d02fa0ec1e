// Substring search over 64 MiB of English-like text (random words from a
// vocabulary of everyday words, with spaces, punctuation and newlines):
// needles of 6 and 32 bytes of text planted once at the very end (so the
// whole text is searched), and a 16-byte needle that never occurs; ours
// (`str::find`, Two-Way) against glibc memmem and std::string_view::find.
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/str/pattern.hpp"
#include "support/ratio.hpp"

namespace {

// Upper bound for the generated text, which stops slightly short of it to leave room for a planted
// needle.
constexpr size_t SIZE = 64 << 20;

// Built once on first use from a fixed seed, so every search sees the same bytes.
const std::string& text() {
    static const std::string t = [] {
        const std::vector<std::string> words = {
            "the",    "of",     "and",    "to",     "in",    "is",      "that",  "for",    "it",
            "as",     "was",    "with",   "be",     "by",    "on",      "not",   "he",     "this",
            "are",    "or",     "his",    "from",   "at",    "which",   "but",   "have",   "an",
            "had",    "they",   "you",    "were",   "their", "one",     "all",   "we",     "can",
            "her",    "has",    "there",  "been",   "if",    "more",    "when",  "will",   "would",
            "who",    "so",     "no",     "people", "time",  "house",   "water", "number", "system",
            "Monday", "London", "search", "string", "text",  "library", "value", "state",  "world"};
        std::mt19937 rng(42);
        std::string s;
        s.reserve(SIZE + 64);
        // Stops within 64 bytes of SIZE. The longest word has 7 letters and the longest separator
        // 2, so the last step overshoots by at most 8 bytes and the reserved buffer is never
        // reallocated.
        while (s.size() < SIZE - 64) {
            s += words[rng() % words.size()];
            unsigned r = rng() % 20;
            // Of 20 equally likely draws, one each gives a full stop, a comma and a newline; the
            // other 17 give a plain space.
            s += r == 0 ? ". " : r == 1 ? ", " : r == 2 ? "\n" : " ";
        }
        return s;
    }();
    return t;
}

// The text with `needle` as its last bytes.
struct Input {
    std::string hay, needle;
};
// Returns a private copy of the whole text, so appending a needle leaves the shared one unchanged.
// Valid indices are 0 to 2.
Input input(int which) {
    static const char* needles[] = {"xylemq", "the quick brown fox jumps on zed",
                                    "@@never-found@@!"};
    Input in{text(), needles[which]};
    // Needles 0 and 1 cannot occur earlier: no word contains "xy", and "quick" is not in the
    // vocabulary. The 32-byte one still begins with the common "the ", which gives many partial
    // matches. Needle 2 is left out, and its '@' appears nowhere in the text.
    if (which < 2) in.hay += in.needle;
    return in;
}

size_t ours(const Input& in) {
    auto r = zelk::core::str::find(zelk::Str(in.hay.data(), in.hay.size()),
                                   zelk::Str(in.needle.data(), in.needle.size()));
    // No match becomes the largest size_t, which equals std::string_view::npos, so the results of
    // all three searches can be compared directly.
    return r.is_some() ? *r : ~size_t{0};
}
size_t glibc(const Input& in) {
    const void* p = memmem(in.hay.data(), in.hay.size(), in.needle.data(), in.needle.size());
    return p == nullptr ? ~size_t{0}
                        : static_cast<size_t>(static_cast<const char*>(p) - in.hay.data());
}
size_t string_view(const Input& in) { return std::string_view(in.hay).find(in.needle); }

// The search is a template argument, so each contestant gets its own instantiation with a direct
// call.
template <size_t (*Find)(const Input&)>
void BM_find(benchmark::State& st) {
    Input in = input(static_cast<int>(st.range(0)));
    // The expected offset comes from memmem, before timing starts. For needle 0 it is the text
    // length, since the needle begins right where the text ended.
    const size_t want = glibc(in);
    for (auto _ : st) {
        // Makes the compiler assume the text may have changed, so it cannot reuse the result of an
        // earlier iteration.
        benchmark::DoNotOptimize(in.hay.data());
        size_t r = Find(in);
        if (r != want) st.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.hay.size()));
}
// The arguments are the indices that input() takes, and they become the "/0", "/1" and "/2" that
// main appends to the names.
void needles(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < 3; ++i) b->Arg(i);
    b->Unit(benchmark::kMillisecond);
}
// The explicit name replaces the one derived from the template expression; main looks results up
// by it.
BENCHMARK(BM_find<ours>)->Name("BM_find_ours")->Apply(needles);
BENCHMARK(BM_find<glibc>)->Name("BM_find_memmem")->Apply(needles);
BENCHMARK(BM_find<string_view>)->Name("BM_find_string_view")->Apply(needles);

// Ours and the peer in turns within every iteration: on a shared machine
// whose speed drifts, the ratio of these sums is steadier than that of two
// separate runs.
template <size_t (*Peer)(const Input&)>
void alternating(benchmark::State& st, const char* peer_name) {
    using Clock = std::chrono::steady_clock;
    using Ns = std::chrono::duration<double, std::nano>;
    Input in = input(static_cast<int>(st.range(0)));
    const size_t want = glibc(in);
    Clock::duration to{}, tp{};
    for (auto _ : st) {
        const auto t0 = Clock::now();
        size_t a = ours(in);
        benchmark::DoNotOptimize(a);
        // One clock reading ends our interval and starts the peer's. The answers are checked after
        // the last reading, so the check is in neither sum.
        const auto t1 = Clock::now();
        size_t b = Peer(in);
        benchmark::DoNotOptimize(b);
        const auto t2 = Clock::now();
        if (a != want || b != want) st.SkipWithError("wrong answer");
        to += t1 - t0;
        tp += t2 - t1;
    }
    zelk_bench::set_ratio_counters(st, Ns(to).count(), Ns(tp).count(),
                                   static_cast<double>(st.iterations()), peer_name);
}
// Registration needs a function that takes only the state, so these wrappers fix the peer and its
// counter name.
void BM_alternating_memmem(benchmark::State& st) { alternating<glibc>(st, "memmem_ns"); }
void BM_alternating_string_view(benchmark::State& st) {
    alternating<string_view>(st, "string_view_ns");
}
BENCHMARK(BM_alternating_memmem)->Name("BM_find_alternating_memmem")->Apply(needles);
BENCHMARK(BM_alternating_string_view)->Name("BM_find_alternating_string_view")->Apply(needles);

}  // namespace

int main(int argc, char** argv) {
    std::vector<zelk_bench::Pair> pairs;
    const char* names[] = {"6b", "32b", "nomatch"};
    // Four ratios per needle. For i = 0, "find_64mib_6b_vs_memmem" divides BM_find_ours/0 by
    // BM_find_memmem/0. The alternating entries name a single benchmark and leave the peer empty,
    // because both sides ran inside it.
    for (int i = 0; i < 3; ++i) {
        std::string arg = "/" + std::to_string(i);
        pairs.push_back({std::string("find_64mib_") + names[i] + "_vs_memmem", "BM_find_ours" + arg,
                         "BM_find_memmem" + arg});
        pairs.push_back({std::string("find_64mib_") + names[i] + "_vs_string_view",
                         "BM_find_ours" + arg, "BM_find_string_view" + arg});
        for (const char* peer : {"memmem", "string_view"})
            pairs.push_back({std::string("find_64mib_") + names[i] + "_vs_" + peer + "_alternating",
                             std::string("BM_find_alternating_") + peer + arg, "", "ratio"});
    }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
