// A line filter: reads standard input, counts lines and words in an ordered
// map, and prints the ten most frequent words, sorted (ties in alphabetical
// order). Try
// `printf 'a b a\nc a\n' | wordcount`.
#include "zelk/zelk.hpp"

namespace {

using zelk::Str;
using zelk::String;
using zelk::Vec;
using zelk::alloc::collections::btree::map::BTreeMap;
using zelk::std::println;

struct Count {
    Str word;  // borrowed from the map's key
    zelk::u64 n;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int program() {
    // The map keeps the words in alphabetical order as it counts them.
    BTreeMap<String, zelk::u64> counts;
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
            if (i == start) continue;
            ++words;
            Str word(text.ptr + start, i - start);
            if (zelk::u64* n = counts.get_mut(word))
                ++*n;
            else
                counts.insert(String::from(word), 1);
        }
    }
    // Most frequent first; the stable sort keeps equal counts alphabetical.
    Vec<Count> order;
    for (auto [word, n] : counts) order.push(Count{word.as_str(), n});
    zelk::alloc::slice::sort_by(order.as_slice(),
                                [](const Count& a, const Count& b) { return a.n > b.n; });
    println<"{} lines, {} words, {} different">(lines, words, counts.len());
    for (zelk::usize i = 0; i < order.len() && i < 10; ++i)
        println<"{:>6} {}">(order[i].n, order[i].word);
    return 0;
}

}  // namespace

ZELK_MAIN(program)
