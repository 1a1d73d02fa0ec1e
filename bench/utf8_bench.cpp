// UTF-8 validation and character counting on 1 MiB of ASCII, of mixed
// Latin/CJK text and of emoji-heavy text, against a byte-at-a-time validator
// and counter, glibc memchr over the same buffer (a bandwidth proxy) and, when
// installed, simdjson's validator.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/src/str/count.hpp"
#include "core/src/str/validations.hpp"
#include "support/ratio.hpp"
#include "support/text.hpp"

#ifdef ZELK_BENCH_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

// The target length of each text, 1048576 bytes. Cutting back to a whole character can leave a
// text up to 4 bytes shorter, so the benchmarks use the string's own size.
constexpr size_t SIZE = 1 << 20;

// Random text from a pool of characters, cut back to whole characters.
std::string make_text(const std::vector<std::string>& pool, unsigned seed) {
    return zelk_bench::text_from_pool(pool, seed, SIZE);
}

// Each text has its own fixed seed, so every run of the program measures the same bytes.
struct Inputs {
    std::string ascii, mixed, emoji;
    Inputs() {
        ascii = make_text({"the ", "quick ", "brown ", "fox ", "jumps\n", "0123 ", "{}[] "}, 1);
        // Latin words with accents, and runs of CJK.
        mixed =
            make_text({"caf\xC3\xA9 ", "na\xC3\xAFve ",
                       "stra\xC3\x9F"
                       "e ",
                       "the ", "\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                       "\xED\x95\x9C\xEA\xB5\xAD ", "\xE3\x81\x8B\xE3\x81\xAA "},
                      2);
        emoji =
            make_text({"\xF0\x9F\x98\x80", "\xF0\x9F\x8E\x89", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                       " ", "ok", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x9A\x80"},
                      3);
    }
    // The index order must match NAMES: 0 is ascii, 1 is mixed and anything else is emoji.
    const std::string& get(int i) const { return i == 0 ? ascii : i == 1 ? mixed : emoji; }
};
// Built on the first call and then shared by all benchmarks.
const Inputs& inputs() {
    static Inputs in;
    return in;
}
const char* NAMES[] = {"ascii", "mixed", "emoji"};

// The straightforward validator: one sequence at a time, byte by byte.
bool naive_validate(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte decides the width. Width 0 marks bytes that can't start a sequence: stray
        // continuation bytes, C0 and C1 (only overlong forms) and F5 and up (beyond U+10FFFF).
        size_t w = b >= 0xC2 && b <= 0xDF   ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
        // Comparing the remaining length keeps the reads below inside the buffer when a sequence
        // is cut off at the end.
        if (w == 0 || n - i < w) return false;
        unsigned char c = p[i + 1];
        // Four lead bytes narrow the range of the second byte: E0 and F0 to refuse overlong forms,
        // ED to refuse surrogates, F4 to stop at U+10FFFF. For ED A0 80 (U+D800), hi is 9F, so A0
        // is refused.
        unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
        unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        if (c < lo || c > hi) return false;
        for (size_t k = 2; k < w; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += w;
    }
    return true;
}

// Counts the bytes that are not continuation bytes, which equals the number of characters only for
// valid UTF-8. For C3 A9 the first byte counts and the second doesn't, giving 1.
size_t naive_count(const unsigned char* p, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i) c += (p[i] & 0xC0) != 0x80;
    return c;
}

void bench(benchmark::State& state, int input, int impl, bool counting) {
    // Fetched before the timed loop, so that generating the texts isn't measured.
    const std::string& s = inputs().get(input);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (auto _ : state) {
        switch (impl) {
            case 0:
                if (counting) {
                    benchmark::DoNotOptimize(
                        zelk::core::str::count_chars(zelk::Str(s.data(), s.size())));
                } else {
                    auto r = zelk::core::str::validations::run_utf8_validation(p, s.size());
                    if (!r.is_ok()) state.SkipWithError("invalid");
                }
                break;
            case 1:
                if (counting) {
                    benchmark::DoNotOptimize(naive_count(p, s.size()));
                } else if (!naive_validate(p, s.size())) {
                    state.SkipWithError("invalid");
                }
                break;
            // Runs the same scan whether counting or validating, as a common yardstick for both.
            case 2:
                // A byte that never occurs: memchr reads the whole buffer.
                benchmark::DoNotOptimize(memchr(p, 0xFF, s.size()));
                break;
#ifdef ZELK_BENCH_HAVE_SIMDJSON
            case 3:
                if (!simdjson::validate_utf8(s.data(), s.size())) state.SkipWithError("invalid");
                break;
#endif
        }
        // Makes the compiler assume that memory changed, so it can't reuse one iteration's result
        // for the next.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// The order must match the cases of the switch in `bench`; index 0 is the side that the others are
// compared with.
const char* IMPLS[] = {"ours", "bytewise", "memchr", "simdjson"};

// Gives names such as "validate_mixed/bytewise". They serve both to register a benchmark and to
// find its result, so both uses must go through here.
std::string name_of(bool counting, int input, int impl) {
    return std::string(counting ? "count_" : "validate_") + NAMES[input] + "/" + IMPLS[impl];
}

}  // namespace

int main(int argc, char** argv) {
    int impls = 3;
#ifdef ZELK_BENCH_HAVE_SIMDJSON
    impls = 4;
#endif
    std::vector<zelk_bench::Pair> pairs;
    for (bool counting : {false, true}) {
        for (int input = 0; input < 3; ++input) {
            // Counting stops at three implementations, since simdjson is only used to validate.
            int n = counting ? 3 : impls;
            for (int impl = 0; impl < n; ++impl) {
                // Captures by value, because the benchmarks run after these loop variables are
                // gone.
                benchmark::RegisterBenchmark(
                    name_of(counting, input, impl).c_str(),
                    [=](benchmark::State& st) { bench(st, input, impl, counting); });
                // Each implementation but the first is paired with the first on the same input: 12
                // pairs with three implementations, 15 with simdjson.
                if (impl > 0)
                    pairs.push_back({std::string(counting ? "count_" : "validate_") + NAMES[input] +
                                         "_vs_" + IMPLS[impl],
                                     name_of(counting, input, 0), name_of(counting, input, impl)});
            }
        }
    }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
