// A line filter: reads standard input, counts lines and words, and prints the
// ten most frequent words (ties in alphabetical order). Try
// `printf 'a b a\nc a\n' | wordcount`.
#include "zelk/zelk.hpp"

namespace {

using zelk::Str;
using zelk::String;
using zelk::Vec;
using zelk::std::println;

struct Count {
    String word;
    zelk::u64 n;
};

bool same(Str a, Str b) {
    if (a.len != b.len) return false;
    for (zelk::usize i = 0; i < a.len; ++i)
        if (a.ptr[i] != b.ptr[i]) return false;
    return true;
}

// Alphabetical by bytes, a shorter prefix first.
bool before(Str a, Str b) {
    zelk::usize n = a.len < b.len ? a.len : b.len;
    for (zelk::usize i = 0; i < n; ++i)
        if (a.ptr[i] != b.ptr[i])
            return static_cast<zelk::u8>(a.ptr[i]) < static_cast<zelk::u8>(b.ptr[i]);
    return a.len < b.len;
}

void add(Vec<Count>& counts, Str word) {
    for (auto& c : counts)
        if (same(c.word.as_str(), word)) {
            ++c.n;
            return;
        }
    counts.push(Count{String::from(word), 1});
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int program() {
    Vec<Count> counts;
    zelk::u64 lines = 0, words = 0;
    auto input = zelk::std::io::stdin().lines();
    while (auto line = input.next()) {
        if (line->is_err()) {
            zelk::std::eprintln<"wordcount: {}">(line->error());
            return 1;
        }
        ++lines;
        Str text = line->value().as_str();
        for (zelk::usize i = 0; i < text.len;) {
            while (i < text.len && is_space(text.ptr[i])) ++i;
            zelk::usize start = i;
            while (i < text.len && !is_space(text.ptr[i])) ++i;
            if (i > start) {
                ++words;
                add(counts, Str(text.ptr + start, i - start));
            }
        }
    }
    // Most frequent first; insertion keeps equal counts in alphabetical order.
    for (zelk::usize i = 1; i < counts.len(); ++i)
        for (zelk::usize j = i; j > 0; --j) {
            Count& a = counts[j - 1];
            Count& b = counts[j];
            if (a.n > b.n || (a.n == b.n && before(a.word.as_str(), b.word.as_str()))) break;
            ::std::swap(a, b);
        }
    println<"{} lines, {} words, {} different">(lines, words, counts.len());
    for (zelk::usize i = 0; i < counts.len() && i < 10; ++i)
        println<"{:>6} {}">(counts[i].n, counts[i].word);
    return 0;
}

}  // namespace

ZELK_MAIN(program)
