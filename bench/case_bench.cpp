// String case conversion of 1 MiB of ASCII prose (mixed case, punctuation,
// digits) and of 1 MiB of mixed Greek, Cyrillic and accented Latin words
// (with some ASCII between them, as real text has): ours (`str::to_lowercase`
// / `to_uppercase`, which returns a new string) against ICU's
// u_strToLower / u_strToUpper on the same text converted to UTF-16
// beforehand, into a buffer allocated beforehand.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "alloc/src/str.hpp"
#include "support/ratio.hpp"
#include "support/text.hpp"

namespace {

constexpr size_t SIZE = 1 << 20;

std::string make_text(const std::vector<std::string>& pool, unsigned seed) {
    return zelk_bench::text_from_pool(pool, seed, SIZE);
}

// One input in the forms both sides need: UTF-8 for ours, UTF-16 for ICU, and the buffer ICU
// writes to. The lower and upper benchmarks share one object, so out is overwritten on each ICU
// iteration.
struct Text {
    std::string utf8;
    std::vector<UChar> utf16;
    std::vector<UChar> out;
    explicit Text(std::string s) : utf8(std::move(s)) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = 0;
        // With no destination and capacity 0, ICU only counts the UTF-16 units into n and reports
        // a buffer overflow through err.
        u_strFromUTF8(nullptr, 0, &n, utf8.data(), static_cast<int32_t>(utf8.size()), &err);
        // ICU functions return at once when err already holds a failure, so without this reset the
        // real conversion below would write nothing.
        err = U_ZERO_ERROR;
        utf16.resize(static_cast<size_t>(n));
        u_strFromUTF8(utf16.data(), n, &n, utf8.data(), static_cast<int32_t>(utf8.size()), &err);
        // Case mapping can lengthen text: one UTF-16 unit can become up to three, so 1000 units
        // get room for 3016.
        out.resize(utf16.size() * 3 + 16);
    }
};

// Both texts are built on the first call, whichever is asked for. The benchmarks make that call
// before their loops, so the building is not timed.
Text& text(int which) {
    static Text ascii(make_text({"The ", "Quick ", "brown ", "FOX ", "jumps ", "over ", "the ",
                                 "lazy ", "Dog. ", "In 1984, ", "it ", "Was ", "(said) ", "\n"},
                                1));
    // Words chosen for the special cases too: the last capital sigma of a word lowers to the final
    // form, and the sharp s becomes two letters in upper case. Its literal is split because an e
    // right after \x9F would be read as another hexadecimal digit.
    static Text mixed(
        make_text({"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 ",  // Καλημέρα
                   "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 ",                                  // ΟΔΟΣ
                   "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",  // Привет
                   "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90 ",  // МОСКВА
                   "Stra\xC3\x9F"
                   "e ",
                   "Caf\xC3\xA9 ", "\xC3\x89t\xC3\xA9 ", "na\xC3\xAFve ", "and ", "the ", ", "},
                  2));
    return which == 0 ? ascii : mixed;
}

template <bool Lower>
void BM_ours(benchmark::State& st) {
    Text& t = text(static_cast<int>(st.range(0)));
    zelk::Str s(t.utf8.data(), t.utf8.size());
    for (auto _ : st) {
        auto r = Lower ? zelk::alloc::str::to_lowercase(s) : zelk::alloc::str::to_uppercase(s);
        // r dies at the end of the iteration, so releasing the new string is timed along with
        // making it.
        benchmark::DoNotOptimize(r.as_ptr());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.utf8.size()));
}

template <bool Lower>
void BM_icu(benchmark::State& st) {
    Text& t = text(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n =
            Lower ? u_strToLower(t.out.data(), static_cast<int32_t>(t.out.size()), t.utf16.data(),
                                 static_cast<int32_t>(t.utf16.size()), "", &err)
                  : u_strToUpper(t.out.data(), static_cast<int32_t>(t.out.size()), t.utf16.data(),
                                 static_cast<int32_t>(t.utf16.size()), "", &err);
        if (U_FAILURE(err)) st.SkipWithError("ICU failed");
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(t.out.data());
    }
    // Counts the UTF-8 size, although ICU reads UTF-16, so that both sides report bytes per second
    // of the same text.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.utf8.size()));
}

void texts(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond); }
// Name() replaces the template's own name, since main looks results up as BM_lower_ours/0 and the
// like.
BENCHMARK(BM_ours<true>)->Name("BM_lower_ours")->Apply(texts);
BENCHMARK(BM_icu<true>)->Name("BM_lower_icu")->Apply(texts);
BENCHMARK(BM_ours<false>)->Name("BM_upper_ours")->Apply(texts);
BENCHMARK(BM_icu<false>)->Name("BM_upper_icu")->Apply(texts);

}  // namespace

int main(int argc, char** argv) {
    std::vector<zelk_bench::Pair> pairs;
    const char* names[] = {"ascii", "greek_cyrillic_latin"};
    for (const char* op : {"lower", "upper"})
        for (int i = 0; i < 2; ++i) {
            // The suffix is the Arg value: lower with i = 1 pairs BM_lower_ours/1 with
            // BM_lower_icu/1 as lower_1mib_greek_cyrillic_latin_vs_icu.
            std::string arg = "/" + std::to_string(i);
            pairs.push_back({std::string(op) + "_1mib_" + names[i] + "_vs_icu",
                             std::string("BM_") + op + "_ours" + arg,
                             std::string("BM_") + op + "_icu" + arg});
        }
    return zelk_bench::run_and_print_ratios(argc, argv, pairs);
}
