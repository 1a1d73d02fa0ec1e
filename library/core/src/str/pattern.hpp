// Substring and character search: the Two-Way searcher with its byte-set
// filter, the empty-needle searcher, the character searcher over the last
// byte of its encoding, and the short-needle containment test.
#pragma once

#include "core/src/option.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::str::pattern {

// A match or a rejected range [start, end), both on character boundaries,
// or the end of the search.
enum class StepKind : u8 { Match, Reject, Done };
struct SearchStep {
    StepKind kind;
    usize start, end;
    friend constexpr bool operator==(const SearchStep&, const SearchStep&) = default;
};
struct Match {
    usize start, end;
    friend constexpr bool operator==(const Match&, const Match&) = default;
};

// Crochemore and Perrin's Two-Way search over bytes.
struct TwoWaySearcher {
    usize crit_pos;
    usize crit_pos_back;
    usize period;
    // Bit (b & 63) set for every byte b of the needle's relevant prefix.
    u64 byteset;
    usize position;
    usize end;
    // How much of the needle is known to match (short period); all-ones in
    // the long-period case, where it is not used.
    usize memory;
    usize memory_back;

    ZELK_EXPORT static TwoWaySearcher make(Slice<const u8> needle, usize end);
    bool byteset_contains(u8 b) const { return (byteset >> (b & 63) & 1) != 0; }
    bool long_period() const { return memory == ~usize{0}; }
};

struct EmptyNeedle {
    usize position;
    usize end;
    bool is_match_fw;
    bool is_match_bw;
    bool is_finished;
};

class StrSearcher {
public:
    ZELK_EXPORT StrSearcher(Str haystack, Str needle);

    // Rejects and matches from the front; rejects cover what a step skipped.
    ZELK_EXPORT SearchStep next();
    ZELK_EXPORT SearchStep next_back();
    // The next match from either end (matches do not overlap).
    ZELK_EXPORT Option<Match> next_match();
    ZELK_EXPORT Option<Match> next_match_back();

    Str haystack() const { return haystack_; }

private:
    Str haystack_;
    Str needle_;
    bool empty_;
    union {
        EmptyNeedle e_;
        TwoWaySearcher t_;
    };
};

// Searches for one character by the last byte of its encoding.
class CharSearcher {
public:
    ZELK_EXPORT CharSearcher(Str haystack, char32_t needle);
    ZELK_EXPORT Option<Match> next_match();
    ZELK_EXPORT Option<Match> next_match_back();
    Str haystack() const { return haystack_; }

private:
    Str haystack_;
    usize finger_, finger_back_;
    char32_t needle_;
    u8 utf8_size_;
    u8 utf8_encoded_[4];
};

// Whether `needle` (at least 2 bytes) occurs in `haystack`: two bytes of
// the needle probed against 16-byte blocks, Two-Way when the needle's first
// byte repeats at its last four.
ZELK_EXPORT bool is_contained_in(Str needle, Str haystack);
// The first index of a needle of 2 to 32 bytes by the same probes.
// `handled` is false when the needle does not suit them (other lengths, or
// its first byte repeated at its end), which leaves the search to Two-Way.
struct ShortFind {
    bool handled;
    Option<usize> at;
};
ZELK_EXPORT ShortFind find_short(Str haystack, Str needle);

}  // namespace zelk::core::str::pattern

namespace zelk::core::str {

// The byte index of the first / last occurrence.
ZELK_EXPORT Option<usize> find(Str haystack, Str needle);
ZELK_EXPORT Option<usize> find(Str haystack, char32_t needle);
ZELK_EXPORT Option<usize> rfind(Str haystack, Str needle);
ZELK_EXPORT Option<usize> rfind(Str haystack, char32_t needle);
// An empty needle is contained everywhere; one byte is a byte search.
ZELK_EXPORT bool contains(Str haystack, Str needle);
inline bool contains(Str haystack, char32_t needle) { return find(haystack, needle).is_some(); }

// The pieces between the matches of a pattern (`split`), and the matches
// themselves (`matches`). Both take pieces from the front; splitting at a
// character also takes them from the back.
template <class Searcher>
class SplitInternal {
public:
    template <class P>
    SplitInternal(Str s, P pattern) : searcher_(s, pattern), start_(0), end_(s.len) {}

    Option<Str> next() {
        if (finished_) return None;
        Str h = searcher_.haystack();
        auto m = searcher_.next_match();
        if (m.is_some()) {
            Str piece(h.ptr + start_, m->start - start_);
            start_ = m->end;
            return Some(piece);
        }
        return get_end();
    }
    // Matches found from both ends agree only for a character.
    Option<Str> next_back() requires ::std::is_same_v<Searcher, pattern::CharSearcher> {
        if (finished_) return None;
        if (!allow_trailing_empty_) {
            allow_trailing_empty_ = true;
            auto piece = next_back();
            if (piece.is_some() && piece->len > 0) return piece;
            if (finished_) return None;
        }
        Str h = searcher_.haystack();
        auto m = searcher_.next_match_back();
        if (m.is_some()) {
            Str piece(h.ptr + m->end, end_ - m->end);
            end_ = m->start;
            return Some(piece);
        }
        finished_ = true;
        return Some(Str(h.ptr + start_, end_ - start_));
    }
    // Leaves out an empty last piece, as a terminator-split does.
    SplitInternal& without_trailing_empty() {
        allow_trailing_empty_ = false;
        return *this;
    }

private:
    Option<Str> get_end() {
        if (finished_) return None;
        finished_ = true;
        if (allow_trailing_empty_ || end_ > start_)
            return Some(Str(searcher_.haystack().ptr + start_, end_ - start_));
        return None;
    }

    Searcher searcher_;
    usize start_, end_;
    bool allow_trailing_empty_ = true;
    bool finished_ = false;
};
using SplitChar = SplitInternal<pattern::CharSearcher>;
using SplitStr = SplitInternal<pattern::StrSearcher>;

template <class Searcher>
class MatchesInternal {
public:
    template <class P>
    MatchesInternal(Str s, P pattern) : searcher_(s, pattern) {}
    Option<Str> next() {
        auto m = searcher_.next_match();
        if (m.is_none()) return None;
        return Some(Str(searcher_.haystack().ptr + m->start, m->end - m->start));
    }
    Option<Str> next_back() requires ::std::is_same_v<Searcher, pattern::CharSearcher> {
        auto m = searcher_.next_match_back();
        if (m.is_none()) return None;
        return Some(Str(searcher_.haystack().ptr + m->start, m->end - m->start));
    }

private:
    Searcher searcher_;
};
using MatchesChar = MatchesInternal<pattern::CharSearcher>;
using MatchesStr = MatchesInternal<pattern::StrSearcher>;

inline SplitChar split(Str s, char32_t c) { return SplitChar(s, c); }
inline SplitStr split(Str s, Str needle) { return SplitStr(s, needle); }
inline MatchesChar matches(Str s, char32_t c) { return MatchesChar(s, c); }
inline MatchesStr matches(Str s, Str needle) { return MatchesStr(s, needle); }

}  // namespace zelk::core::str
