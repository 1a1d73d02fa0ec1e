// Substring and character search against a naive search: random texts over
// small alphabets (where periodic needles are common), every needle length
// up to 70, both directions, the reject-and-match steps, texts flush against
// unreadable pages; and splitting at a character.
#include "core/src/str/pattern.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/src/str/mod.hpp"

namespace {

namespace zp = zelk::core::str::pattern;
namespace zstr = zelk::core::str;
using zelk::Str;

// Passes pointer and length, so the view refers to the string's own bytes and the string has to
// outlive it.
Str S(const std::string& s) { return Str(s.data(), s.size()); }

// Non-overlapping matches from the front, as the searchers find them.
std::vector<size_t> naive_forward(const std::string& h, const std::string& n) {
    // After a match the scan resumes behind it, so "aa" in "aaaa" gives 0 and 2, not 1.
    std::vector<size_t> out;
    // The sum on the left keeps a needle longer than the text from wrapping around, as h.size() -
    // n.size() would in unsigned arithmetic.
    for (size_t i = 0; i + n.size() <= h.size();) {
        if (h.compare(i, n.size(), n) == 0) {
            out.push_back(i);
            // An empty needle still has to advance, or the loop would stay at one place. It then
            // matches at each byte offset, including h.size().
            i += n.empty() ? 1 : n.size();
        } else {
            ++i;
        }
    }
    return out;
}
std::vector<size_t> naive_backward(const std::string& h, const std::string& n) {
    // `end` is the position just behind the candidate. For "abcab" in "abcabcab" it starts at 8
    // and matches at 3, then drops to 3, which is too short for another match, so the overlapping
    // one at 0 is left out.
    std::vector<size_t> out;
    for (size_t end = h.size(); end >= n.size();) {
        if (h.compare(end - n.size(), n.size(), n) == 0) {
            out.push_back(end - n.size());
            if (n.empty()) {
                // With an empty needle the loop condition holds for any `end`, so the walk must
                // stop at 0 before the unsigned subtraction wraps around.
                if (end == 0) break;
                --end;
                continue;
            }
            end -= n.size();
        } else {
            if (end == 0) break;
            --end;
        }
    }
    return out;
}

std::vector<size_t> forward(const std::string& h, const std::string& n) {
    std::vector<size_t> out;
    zp::StrSearcher s(S(h), S(n));
    for (auto m = s.next_match(); m.is_some(); m = s.next_match()) {
        // The needle is matched byte for byte, so the match is as long as the needle.
        EXPECT_EQ(m->end - m->start, n.size());
        out.push_back(m->start);
    }
    return out;
}
std::vector<size_t> backward(const std::string& h, const std::string& n) {
    std::vector<size_t> out;
    // A new searcher is built for the backward pass, so no state from a forward pass can shape its
    // result. Starts come out from the highest to the lowest.
    zp::StrSearcher s(S(h), S(n));
    for (auto m = s.next_match_back(); m.is_some(); m = s.next_match_back())
        out.push_back(m->start);
    return out;
}

// The steps cover the haystack in order, rejects and matches alternating
// with no gap; the matches are those of the match-only form.
std::vector<size_t> by_steps(const std::string& h, const std::string& n, bool back) {
    zp::StrSearcher s(S(h), S(n));
    std::vector<size_t> out;
    // `edge` is where the next step must begin: the start of the text going forward, its end going
    // backward. A step that leaves a gap or overlaps the one before fails the comparison with it.
    size_t edge = back ? h.size() : 0;
    for (;;) {
        zp::SearchStep st = back ? s.next_back() : s.next();
        // Done carries no range to check, so the loop leaves before its start and end are
        // compared.
        if (st.kind == zp::StepKind::Done) break;
        if (back) {
            EXPECT_EQ(st.end, edge);
            edge = st.start;
        } else {
            EXPECT_EQ(st.start, edge);
            edge = st.end;
        }
        // The start is recorded in both directions, so the list compares directly with the naive
        // ones.
        if (st.kind == zp::StepKind::Match) out.push_back(st.start);
    }
    // The last step must have reached the far end of the text, so a searcher cannot stop early and
    // drop the tail.
    EXPECT_EQ(edge, back ? 0 : h.size());
    return out;
}

std::string random_text(std::mt19937& rng, size_t n, int alphabet) {
    std::string s;
    // Letters begin at 'a'. An alphabet of 1 gives a run of one letter, the extreme case of a
    // periodic text.
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + rng() % alphabet));
    return s;
}

TEST(StrSearcher, MatchesANaiveSearchOnRandomTextsOverSmallAlphabets) {
    // The seed is fixed, so a failing pair of text and needle comes up again on the next run.
    std::mt19937 rng(12345);
    for (int alphabet : {1, 2, 3, 4}) {
        for (size_t nlen = 0; nlen <= 70; ++nlen) {
            for (int round = 0; round < 6; ++round) {
                // Texts are 30 to 249 bytes long, so at the larger needle lengths some needles are
                // longer than their text.
                std::string h = random_text(rng, 30 + rng() % 220, alphabet);
                // Needles drawn from the text (so they occur), and periodic ones.
                std::string n;
                if (round % 3 == 0 && nlen <= h.size()) {
                    // The extra 1 lets the needle start at the last place where it still fits, and
                    // keeps the divisor above zero when both lengths are equal.
                    n = h.substr(rng() % (h.size() - nlen + 1), nlen);
                } else if (round % 3 == 1) {
                    std::string unit = random_text(rng, 1 + rng() % 4, alphabet);
                    while (n.size() < nlen) n += unit;
                    // Whole units may overshoot, so the tail is cut: the unit "abc" repeated for
                    // length 7 gives "abcabcabc" and then "abcabca".
                    n.resize(nlen);
                } else {
                    n = random_text(rng, nlen, alphabet);
                }
                ASSERT_EQ(forward(h, n), naive_forward(h, n)) << h << " / " << n;
                ASSERT_EQ(backward(h, n), naive_backward(h, n)) << h << " / " << n;
                ASSERT_EQ(by_steps(h, n, false), naive_forward(h, n)) << h << " / " << n;
                ASSERT_EQ(by_steps(h, n, true), naive_backward(h, n)) << h << " / " << n;
                auto f = zstr::find(S(h), S(n));
                auto r = zstr::rfind(S(h), S(n));
                // Both results become std::optional, so "not found" compares equal on both sides
                // and a wrong position is told apart from a missing match.
                ASSERT_EQ(f.is_some() ? std::optional<size_t>(*f) : std::nullopt,
                          h.find(n) == std::string::npos ? std::nullopt
                                                         : std::optional<size_t>(h.find(n)))
                    << h << " / " << n;
                // For an empty needle the standard rfind gives the text's length, so the searcher
                // has to report its end as well.
                ASSERT_EQ(r.is_some() ? std::optional<size_t>(*r) : std::nullopt,
                          h.rfind(n) == std::string::npos ? std::nullopt
                                                          : std::optional<size_t>(h.rfind(n)))
                    << h << " / " << n;
                bool contained = h.find(n) != std::string::npos;
                ASSERT_EQ(zstr::contains(S(h), S(n)), contained) << h << " / " << n;
                // is_contained_in takes the needle first, the reverse of contains, and is tried
                // with needles of at least two bytes.
                if (n.size() >= 2) {
                    ASSERT_EQ(zp::is_contained_in(S(n), S(h)), contained) << h << " / " << n;
                }
            }
        }
    }
}

TEST(StrSearcher, NamedCases) {
    EXPECT_EQ(forward("aaaaaaab", "aaab"), (std::vector<size_t>{4}));
    // The occurrences at 0 and 3 share two bytes, so one pass can report one of them: the front
    // pass takes the first, the back pass the last.
    EXPECT_EQ(forward("abcabcab", "abcab"), (std::vector<size_t>{0}));
    EXPECT_EQ(backward("abcabcab", "abcab"), (std::vector<size_t>{3}));
    EXPECT_EQ(forward("ab", "abc"), (std::vector<size_t>{}));
    EXPECT_EQ(forward("abc", "abc"), (std::vector<size_t>{0}));
    // Matches at both ends.
    EXPECT_EQ(forward("xyzqqqxyz", "xyz"), (std::vector<size_t>{0, 6}));
    EXPECT_EQ(backward("xyzqqqxyz", "xyz"), (std::vector<size_t>{6, 0}));
    EXPECT_FALSE(zstr::contains("ab", "abc"));
    EXPECT_TRUE(zstr::contains("abc", "abc"));
    EXPECT_TRUE(zstr::contains("abc", ""));
    EXPECT_TRUE(zstr::contains("", ""));
    EXPECT_FALSE(zstr::contains("", "a"));
}

TEST(StrSearcher, EmptyNeedleMatchesAtEveryCharacterBoundary) {
    std::string h = "\xC3\xA9z";  // a 2-byte and a 1-byte character
    // Boundaries are those of characters here, not of bytes. Offset 1 is inside the two-byte
    // character, so the steps go from 0 to 2 to 3; the naive searches, which step by byte, would
    // also give 1 and agree on ASCII only.
    zp::StrSearcher s(S(h), "");
    using K = zp::StepKind;
    std::vector<zp::SearchStep> want = {{K::Match, 0, 0},  {K::Reject, 0, 2}, {K::Match, 2, 2},
                                        {K::Reject, 2, 3}, {K::Match, 3, 3},  {K::Done, 0, 0}};
    // Empty matches alternate with rejects that cover one character apiece, and a last match
    // stands at the end of the text before Done.
    for (const auto& w : want) EXPECT_EQ(s.next(), w);
    EXPECT_EQ(backward(h, ""), (std::vector<size_t>{3, 2, 0}));
    EXPECT_EQ(*zstr::find(S(h), Str("")), 0u);
    EXPECT_EQ(*zstr::rfind(S(h), Str("")), 3u);
    EXPECT_EQ(forward("", ""), (std::vector<size_t>{0}));
}

TEST(StrSearcher, RejectsEndOnCharacterBoundaries) {
    // Skips inside multi-byte characters are widened to the next boundary.
    std::string h = "\xE2\x82\xAC\xE2\x82\xAC\xC3\xA9x\xE2\x82\xAC";  // € € é x €
    // The needles start with different lead bytes or share a prefix with the text. "€x" has its
    // first three bytes in the text three times but does not occur, as é stands between the second
    // € and the x.
    for (const std::string n : {"x", "\xC3\xA9", "\xE2\x82\xACx", "\xC3\xA9x"}) {
        for (bool back : {false, true}) {
            zp::StrSearcher s(S(h), S(n));
            for (;;) {
                zp::SearchStep st = back ? s.next_back() : s.next();
                if (st.kind == zp::StepKind::Done) break;
                // The property under test belongs to the rejected ranges; a match has the bounds
                // of the needle itself.
                if (st.kind == zp::StepKind::Match) continue;
                EXPECT_TRUE(zstr::is_char_boundary(S(h), st.start)) << n << " " << st.start;
                EXPECT_TRUE(zstr::is_char_boundary(S(h), st.end)) << n << " " << st.end;
            }
        }
    }
}

TEST(CharSearcher, FindsWholeEncodingsOnly) {
    // U+20AC (E2 82 AC) and U+00AC (C2 AC) share their last byte.
    std::string h =
        "a\xC2\xAC\xE2\x82\xAC"
        "b\xC2\xAC\xE2\x82\xAC";
    // By offset the text is a at 0, U+00AC at 1, U+20AC at 3, b at 6, U+00AC at 7 and U+20AC at 9.
    // A search that trusted the shared last byte alone would stop at the wrong character.
    EXPECT_EQ(*zstr::find(S(h), U'\u20AC'), 3u);
    EXPECT_EQ(*zstr::rfind(S(h), U'\u20AC'), 9u);
    EXPECT_EQ(*zstr::find(S(h), U'\u00AC'), 1u);
    EXPECT_EQ(*zstr::rfind(S(h), U'\u00AC'), 7u);
    // U+01AC encodes as C6 AC, so its last byte is in the text four times without its lead byte
    // ever in front.
    EXPECT_TRUE(zstr::find(S(h), U'\u01AC').is_none());
    EXPECT_TRUE(zstr::rfind(S(h), U'\U0001F600').is_none());
    // Long texts go through the word search.
    std::string big(100, 'q');
    // The four bytes at 100 to 103 are followed by 50 more letters, so both directions cross a
    // long run before they reach the character.
    big += "\xF0\x9F\x98\x80";
    big += std::string(50, 'q');
    EXPECT_EQ(*zstr::find(S(big), U'\U0001F600'), 100u);
    EXPECT_EQ(*zstr::rfind(S(big), U'\U0001F600'), 100u);
    EXPECT_EQ(*zstr::rfind(S(big), U'q'), big.size() - 1);
    // Forward and backward searches share the text between their fingers.
    std::string t = "a.b.c";
    zp::CharSearcher c(S(t), U'.');
    // The back finger takes the dot at 3 and the front finger the dot at 1. Nothing lies between
    // them after that, so neither may report the other's match.
    EXPECT_EQ(c.next_match_back()->start, 3u);
    EXPECT_EQ(c.next_match()->start, 1u);
    EXPECT_TRUE(c.next_match().is_none());
    EXPECT_TRUE(c.next_match_back().is_none());
}

// Texts flush with the end of a readable page before an unreadable one and
// flush with the start of one after an unreadable page: no search reads past.
TEST(Search, TextsAgainstGuardPages) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Three pages are mapped in one piece and the outer two lose all access, so a read one byte
    // outside the middle page faults at once.
    char* m = static_cast<char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(m, MAP_FAILED);
    ASSERT_EQ(mprotect(m, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(m + 2 * page, page, PROT_NONE), 0);
    std::mt19937 rng(7);
    for (size_t len = 0; len <= 200; ++len) {
        for (int where = 0; where < 2; ++where) {
            // The first placement ends on the last byte of the middle page and the second begins
            // on its first. At length 0 the first pointer already stands on the unreadable page,
            // so even one byte read there would fault.
            char* p = where == 0 ? m + 2 * page - len : m + page;
            std::string text = random_text(rng, len, 2);
            std::memcpy(p, text.data(), len);
            Str h(p, len);
            for (size_t nlen : {size_t{2}, size_t{3}, size_t{6}, size_t{17}, size_t{32}}) {
                std::string n = random_text(rng, nlen, 2);
                bool want = text.find(n) != std::string::npos;
                // The needle can be longer than the text at small lengths, where the expected
                // answer is false and no byte beyond the text may be read to find that out.
                EXPECT_EQ(zp::is_contained_in(S(n), h), want) << len;
                EXPECT_EQ(zstr::find(h, S(n)).is_some(), want) << len;
                EXPECT_EQ(zstr::rfind(h, S(n)).is_some(), want) << len;
            }
            // The texts contain just a and b, so a search for c has to run through to the far end,
            // right up to the page edge.
            EXPECT_EQ(zstr::find(h, U'c').is_some(), false);
            EXPECT_EQ(zstr::rfind(h, U'c').is_some(), false);
        }
    }
    munmap(m, 3 * page);
}

TEST(Split, AtACharacterFromBothEnds) {
    // The splitter comes in by value and is drained from one end, so each call starts from a fresh
    // one.
    auto pieces = [](zstr::SplitChar sp, bool back) {
        std::vector<std::string> out;
        for (auto p = back ? sp.next_back() : sp.next(); p.is_some();
             p = back ? sp.next_back() : sp.next())
            out.emplace_back(p->ptr, p->len);
        return out;
    };
    using V = std::vector<std::string>;
    // Two separators in a row enclose an empty piece, and a separator at the end is followed by
    // one more.
    EXPECT_EQ(pieces(zstr::split("a,b,,c,", U','), false), (V{"a", "b", "", "c", ""}));
    EXPECT_EQ(pieces(zstr::split("a,b,,c,", U','), true), (V{"", "c", "", "b", "a"}));
    // Text without a separator is one piece, even when it is empty.
    EXPECT_EQ(pieces(zstr::split("", U','), false), (V{""}));
    EXPECT_EQ(pieces(zstr::split("a,b,", U',').without_trailing_empty(), false), (V{"a", "b"}));
    // Going backward, the empty last piece has to be dropped before the first piece is handed out,
    // not when the walk ends.
    EXPECT_EQ(pieces(zstr::split("a,b,", U',').without_trailing_empty(), true), (V{"b", "a"}));
    EXPECT_EQ(pieces(zstr::split("a,b", U',').without_trailing_empty(), true), (V{"b", "a"}));
    // For empty text the sole piece is also the empty last one, so nothing is left.
    EXPECT_EQ(pieces(zstr::split("", U',').without_trailing_empty(), true), (V{}));
    EXPECT_EQ(pieces(zstr::split("x\xE2\x82\xACy", U'\u20AC'), false), (V{"x", "y"}));
    // Alternating ends meet in the middle.
    auto sp = zstr::split("1 2 3 4", U' ');
    EXPECT_EQ(std::string(sp.next()->ptr, 1), "1");
    EXPECT_EQ(std::string(sp.next_back()->ptr, 1), "4");
    // After 1 and 4 are taken the rest is "2 3". The front takes 2, and the back then gets 3 as
    // the final piece, with no separator left to look for.
    EXPECT_EQ(std::string(sp.next()->ptr, 1), "2");
    EXPECT_EQ(std::string(sp.next_back()->ptr, 1), "3");
    EXPECT_TRUE(sp.next().is_none());
    EXPECT_TRUE(sp.next_back().is_none());
}

TEST(Split, AtAStringAndMatches) {
    std::vector<std::string> out;
    // The four dashes are two separators side by side, hence the empty piece between b and c.
    auto sp = zstr::split("a--b----c", Str("--"));
    for (auto p = sp.next(); p.is_some(); p = sp.next()) out.emplace_back(p->ptr, p->len);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "", "c"}));
    size_t n = 0;
    auto ms = zstr::matches("abcabcab", Str("abcab"));
    for (auto p = ms.next(); p.is_some(); p = ms.next()) ++n;
    // The second occurrence overlaps the first and is not counted.
    EXPECT_EQ(n, 1u);
    std::string t = "a\xC3\xA9\xC3\xA9";
    auto mc = zstr::matches(S(t), U'\u00E9');
    // Comparing pointers shows that the pieces refer to the searched text and tells the two equal
    // characters apart: one at byte 1, the other at byte 3.
    EXPECT_EQ(mc.next()->ptr, t.data() + 1);
    EXPECT_EQ(mc.next_back()->ptr, t.data() + 3);
    EXPECT_TRUE(mc.next().is_none());
}

}  // namespace
