#include "core/src/str/pattern.hpp"

#include "core/src/slice/memchr.hpp"
#include "core/src/str/validations.hpp"

namespace zelk::core::str::pattern {

namespace {

constexpr usize NONE = ~usize{0};

usize max(usize a, usize b) { return a > b ? a : b; }
usize min(usize a, usize b) { return a < b ? a : b; }

bool is_boundary(Str h, usize i) {
    return i == 0 || i >= h.len || validations::is_utf8_char_boundary(h.bytes()[i]);
}

// The start and period of the maximal suffix of `n` in the lesser order
// (`greater` false) or the greater one; read from the end (`reverse`), the
// needle's known period ends the scan early.
struct Suffix {
    usize left, period;
};
Suffix maximal_suffix(Slice<const u8> n, bool greater, bool reverse = false,
                      usize known_period = 0) {
    auto at = [&](usize i) { return reverse ? n.ptr[n.len - 1 - i] : n.ptr[i]; };
    usize left = 0, right = 1, offset = 0, period = 1;
    while (right + offset < n.len) {
        u8 a = at(right + offset), b = at(left + offset);
        if (greater ? a > b : a < b) {
            right += offset + 1;
            offset = 0;
            period = right - left;
        } else if (a == b) {
            if (offset + 1 == period) {
                right += offset + 1;
                offset = 0;
            } else {
                ++offset;
            }
        } else {
            left = right;
            ++right;
            offset = 0;
            period = 1;
        }
        if (reverse && period == known_period) break;
    }
    return {left, period};
}

// The length of the maximal suffix of the needle read from its end.
usize reverse_maximal_suffix(Slice<const u8> n, usize known_period, bool greater) {
    return maximal_suffix(n, greater, true, known_period).left;
}

u64 byteset_of(const u8* p, usize n) {
    u64 set = 0;
    for (usize i = 0; i < n; ++i) set |= u64{1} << (p[i] & 63);
    return set;
}

// Whether a step that skipped text ends it at once (the reject-and-match
// steps) or goes on to the next match (the match-only form).
enum class Steps : u8 { RejectAndMatch, MatchOnly };

template <Steps S, bool LongPeriod>
SearchStep two_way_next(TwoWaySearcher& t, Slice<const u8> h, Slice<const u8> n) {
    const usize old = t.position;
    const usize last = n.len - 1;
    for (;;) {
        if (t.position + last >= h.len) {
            t.position = h.len;
            return {S == Steps::RejectAndMatch ? StepKind::Reject : StepKind::Done, old, h.len};
        }
        if (S == Steps::RejectAndMatch && old != t.position)
            return {StepKind::Reject, old, t.position};
        const u8* w = h.ptr + t.position;
        if (!t.byteset_contains(w[last])) {
            t.position += n.len;
            if (!LongPeriod) t.memory = 0;
            continue;
        }
        // The right part, from the critical position (or what is known) on.
        usize i = LongPeriod ? t.crit_pos : max(t.crit_pos, t.memory);
        while (i < n.len && n.ptr[i] == w[i]) ++i;
        if (i < n.len) {
            t.position += i - t.crit_pos + 1;
            if (!LongPeriod) t.memory = 0;
            continue;
        }
        // The left part, downwards.
        const usize stop = LongPeriod ? 0 : t.memory;
        usize j = t.crit_pos;
        while (j > stop && n.ptr[j - 1] == w[j - 1]) --j;
        if (j > stop) {
            t.position += t.period;
            if (!LongPeriod) t.memory = n.len - t.period;
            continue;
        }
        const usize at = t.position;
        t.position += n.len;
        if (!LongPeriod) t.memory = 0;
        return {StepKind::Match, at, at + n.len};
    }
}

template <Steps S, bool LongPeriod>
SearchStep two_way_next_back(TwoWaySearcher& t, Slice<const u8> h, Slice<const u8> n) {
    const usize old = t.end;
    for (;;) {
        if (t.end < n.len) {
            t.end = 0;
            return {S == Steps::RejectAndMatch ? StepKind::Reject : StepKind::Done, 0, old};
        }
        if (S == Steps::RejectAndMatch && old != t.end) return {StepKind::Reject, t.end, old};
        const u8* w = h.ptr + (t.end - n.len);
        if (!t.byteset_contains(w[0])) {
            t.end -= n.len;
            if (!LongPeriod) t.memory_back = n.len;
            continue;
        }
        // The left part, from the backward critical position downwards.
        const usize crit = LongPeriod ? t.crit_pos_back : min(t.crit_pos_back, t.memory_back);
        usize j = crit;
        while (j > 0 && n.ptr[j - 1] == w[j - 1]) --j;
        if (j > 0) {
            t.end -= t.crit_pos_back - (j - 1);
            if (!LongPeriod) t.memory_back = n.len;
            continue;
        }
        // The right part, up to the end (or what is known).
        const usize stop = LongPeriod ? n.len : t.memory_back;
        usize i = t.crit_pos_back;
        while (i < stop && n.ptr[i] == w[i]) ++i;
        if (i < stop) {
            t.end -= t.period;
            if (!LongPeriod) t.memory_back = t.period;
            continue;
        }
        const usize at = t.end - n.len;
        t.end -= n.len;
        if (!LongPeriod) t.memory_back = n.len;
        return {StepKind::Match, at, at + n.len};
    }
}

template <Steps S>
SearchStep forward(TwoWaySearcher& t, Str h, Str n) {
    Slice<const u8> hb{h.bytes(), h.len}, nb{n.bytes(), n.len};
    return t.long_period() ? two_way_next<S, true>(t, hb, nb) : two_way_next<S, false>(t, hb, nb);
}
template <Steps S>
SearchStep backward(TwoWaySearcher& t, Str h, Str n) {
    Slice<const u8> hb{h.bytes(), h.len}, nb{n.bytes(), n.len};
    return t.long_period() ? two_way_next_back<S, true>(t, hb, nb)
                           : two_way_next_back<S, false>(t, hb, nb);
}

}  // namespace

TwoWaySearcher TwoWaySearcher::make(Slice<const u8> needle, usize end) {
    Suffix lesser = maximal_suffix(needle, false), greater = maximal_suffix(needle, true);
    Suffix s = lesser.left > greater.left ? lesser : greater;
    TwoWaySearcher t{};
    t.crit_pos = s.left;
    t.position = 0;
    t.end = end;
    if (__builtin_memcmp(needle.ptr, needle.ptr + s.period, s.left) == 0) {
        // Short period: the needle is periodic with this exact period.
        t.period = s.period;
        t.crit_pos_back = needle.len - max(reverse_maximal_suffix(needle, s.period, false),
                                           reverse_maximal_suffix(needle, s.period, true));
        t.byteset = byteset_of(needle.ptr, s.period);
        t.memory = 0;
        t.memory_back = needle.len;
    } else {
        // Long period: only an approximation of it is known, which still
        // keeps the shifts safe.
        t.crit_pos_back = s.left;
        t.period = max(s.left, needle.len - s.left) + 1;
        t.byteset = byteset_of(needle.ptr, needle.len);
        t.memory = NONE;
        t.memory_back = NONE;
    }
    return t;
}

StrSearcher::StrSearcher(Str haystack, Str needle)
    : haystack_(haystack), needle_(needle), empty_(needle.len == 0) {
    if (empty_)
        e_ = EmptyNeedle{0, haystack.len, true, true, false};
    else
        t_ = TwoWaySearcher::make({needle.bytes(), needle.len}, haystack.len);
}

SearchStep StrSearcher::next() {
    if (empty_) {
        if (e_.is_finished) return {StepKind::Done, 0, 0};
        bool is_match = e_.is_match_fw;
        e_.is_match_fw = !e_.is_match_fw;
        usize pos = e_.position;
        if (is_match) return {StepKind::Match, pos, pos};
        if (pos >= haystack_.len) {
            e_.is_finished = true;
            return {StepKind::Done, 0, 0};
        }
        e_.position += validations::utf8_char_width(haystack_.bytes()[pos]);
        return {StepKind::Reject, pos, e_.position};
    }
    if (t_.position == haystack_.len) return {StepKind::Done, 0, 0};
    SearchStep step = forward<Steps::RejectAndMatch>(t_, haystack_, needle_);
    if (step.kind == StepKind::Reject) {
        while (!is_boundary(haystack_, step.end)) ++step.end;
        t_.position = max(step.end, t_.position);
    }
    return step;
}

SearchStep StrSearcher::next_back() {
    if (empty_) {
        if (e_.is_finished) return {StepKind::Done, 0, 0};
        bool is_match = e_.is_match_bw;
        e_.is_match_bw = !e_.is_match_bw;
        usize end = e_.end;
        if (is_match) return {StepKind::Match, end, end};
        if (end == 0) {
            e_.is_finished = true;
            return {StepKind::Done, 0, 0};
        }
        usize start = end - 1;
        while (!is_boundary(haystack_, start)) --start;
        e_.end = start;
        return {StepKind::Reject, start, end};
    }
    if (t_.end == 0) return {StepKind::Done, 0, 0};
    SearchStep step = backward<Steps::RejectAndMatch>(t_, haystack_, needle_);
    if (step.kind == StepKind::Reject) {
        while (!is_boundary(haystack_, step.start)) --step.start;
        t_.end = min(step.start, t_.end);
    }
    return step;
}

Option<Match> StrSearcher::next_match() {
    if (empty_) {
        for (;;) {
            SearchStep s = next();
            if (s.kind == StepKind::Match) return Match{s.start, s.end};
            if (s.kind == StepKind::Done) return None;
        }
    }
    SearchStep s = forward<Steps::MatchOnly>(t_, haystack_, needle_);
    if (s.kind == StepKind::Match) return Match{s.start, s.end};
    return None;
}

Option<Match> StrSearcher::next_match_back() {
    if (empty_) {
        for (;;) {
            SearchStep s = next_back();
            if (s.kind == StepKind::Match) return Match{s.start, s.end};
            if (s.kind == StepKind::Done) return None;
        }
    }
    SearchStep s = backward<Steps::MatchOnly>(t_, haystack_, needle_);
    if (s.kind == StepKind::Match) return Match{s.start, s.end};
    return None;
}

CharSearcher::CharSearcher(Str haystack, char32_t needle)
    : haystack_(haystack), finger_(0), finger_back_(haystack.len), needle_(needle) {
    utf8_size_ =
        static_cast<u8>(validations::encode_utf8_raw(static_cast<u32>(needle), utf8_encoded_));
}

Option<Match> CharSearcher::next_match() {
    const u8* h = haystack_.bytes();
    const u8 last = utf8_encoded_[utf8_size_ - 1];
    while (finger_ <= finger_back_) {
        auto at = slice::memchr::memchr(last, {h + finger_, finger_back_ - finger_});
        if (at.is_none()) {
            finger_ = finger_back_;
            return None;
        }
        finger_ += *at + 1;
        if (finger_ >= utf8_size_ &&
            __builtin_memcmp(h + finger_ - utf8_size_, utf8_encoded_, utf8_size_) == 0)
            return Match{finger_ - utf8_size_, finger_};
    }
    return None;
}

Option<Match> CharSearcher::next_match_back() {
    const u8* h = haystack_.bytes();
    const u8 last = utf8_encoded_[utf8_size_ - 1];
    while (finger_ <= finger_back_) {
        auto at = slice::memchr::memrchr(last, {h + finger_, finger_back_ - finger_});
        if (at.is_none()) {
            finger_back_ = finger_;
            return None;
        }
        usize index = finger_ + *at;
        usize shift = utf8_size_ - 1u;
        if (index >= shift) {
            usize start = index - shift;
            if (start + utf8_size_ <= haystack_.len &&
                __builtin_memcmp(h + start, utf8_encoded_, utf8_size_) == 0) {
                finger_back_ = start;
                return Match{start, start + utf8_size_};
            }
        }
        finger_back_ = index;
    }
    return None;
}

namespace {

// Sixteen bytes compared at once with GCC's vector extension (SSE2 on
// x86-64, NEON on AArch64).
typedef u8 Bytes16 __attribute__((vector_size(16)));
typedef char Char16 __attribute__((vector_size(16)));

inline Bytes16 load16(const u8* p) {
    Bytes16 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

// Bit k set when lane k of `v` is all ones.
inline u32 lanes(Char16 v) {
    u32 m = 0;
#if defined(__x86_64__)
    m = static_cast<u32>(__builtin_ia32_pmovmskb128(v));
#else
    u64 lo, hi;
    __builtin_memcpy(&lo, &v, 8);
    __builtin_memcpy(&hi, reinterpret_cast<const u8*>(&v) + 8, 8);
    lo &= 0x8040201008040201;
    hi &= 0x8040201008040201;
    m = static_cast<u32>((lo * 0x0101010101010101) >> 56) |
        static_cast<u32>((hi * 0x0101010101010101) >> 56) << 8;
#endif
    return m;
}

// The first of the 16 windows starting at `i` that holds the needle, as an
// offset from `i`, or 16.
inline usize block(const u8* h, usize i, const u8* n, usize nlen, usize probe, Bytes16 first,
                   Bytes16 second) {
    auto a = load16(h + i) == first;
    auto b = load16(h + i + probe) == second;
    u32 m = lanes(reinterpret_cast<Char16>(a & b));
    while (m != 0) {
        usize k = static_cast<usize>(__builtin_ctz(m));
        if (__builtin_memcmp(h + i + k + 1, n + 1, nlen - 1) == 0) return k;
        m &= m - 1;
    }
    return 16;
}

// The needle's byte to probe besides its first: the last unless it equals
// the first, else the first of the three before it (from the end) that
// differs; 0 when all four equal the first byte (the probes would flag
// nearly every window of a run of that byte).
usize second_probe(const u8* n, usize nlen) {
    usize probe = nlen - 1;
    for (usize k = 0; k < 4 && n[probe] == n[0]; ++k) {
        if (k == 3 || probe == 1) return 0;
        --probe;
    }
    return probe;
}

// The first index of the needle (at least 2 bytes, shorter than the
// haystack) by the two probes. Blocks are taken in order and each reports
// its first window, so the first match found is the leftmost.
Option<usize> find_by_probes(const u8* h, usize hlen, const u8* n, usize nlen, usize probe) {
    if (hlen < nlen + 15) {
        for (usize i = 0; i + nlen <= hlen; ++i)
            if (__builtin_memcmp(h + i, n, nlen) == 0) return i;
        return None;
    }
    const Bytes16 first = Bytes16{} + n[0], second = Bytes16{} + n[probe];
    // Every block keeps its windows and its probe inside the haystack.
    const usize last = hlen - nlen - 15;
    usize i = 0;
    usize k;
    while (hlen - i >= 64 + nlen) {
        // One test for the four blocks; the blocks themselves only when a
        // pair of probes matched somewhere in them.
        auto hit = [&](usize at) {
            return (load16(h + at) == first) & (load16(h + at + probe) == second);
        };
        if (lanes(reinterpret_cast<Char16>((hit(i) | hit(i + 16)) | (hit(i + 32) | hit(i + 48)))) !=
            0) {
            for (usize j = i; j < i + 64; j += 16)
                if ((k = block(h, j, n, nlen, probe, first, second)) < 16) return j + k;
        }
        i += 64;
    }
    for (; i < last; i += 16)
        if ((k = block(h, i, n, nlen, probe, first, second)) < 16) return i + k;
    if ((k = block(h, last, n, nlen, probe, first, second)) < 16) return last + k;
    return None;
}

}  // namespace

bool is_contained_in(Str needle, Str haystack) {
    const u8* n = needle.bytes();
    const u8* h = haystack.bytes();
    const usize nlen = needle.len, hlen = haystack.len;
    if (nlen >= hlen) return nlen == hlen && __builtin_memcmp(n, h, nlen) == 0;
    usize probe = second_probe(n, nlen);
    if (probe == 0) return StrSearcher(haystack, needle).next_match().is_some();
    return find_by_probes(h, hlen, n, nlen, probe).is_some();
}

ShortFind find_short(Str haystack, Str needle) {
    const u8* n = needle.bytes();
    const usize nlen = needle.len, hlen = haystack.len;
    if (nlen < 2 || nlen > 32 || nlen >= hlen) return {false, None};
    usize probe = second_probe(n, nlen);
    if (probe == 0) return {false, None};
    return {true, find_by_probes(haystack.bytes(), hlen, n, nlen, probe)};
}

}  // namespace zelk::core::str::pattern

namespace zelk::core::str {

using pattern::CharSearcher;
using pattern::StrSearcher;

Option<usize> find(Str haystack, Str needle) {
    // Needles of 2 to 32 bytes by the probes, with the Two-Way searcher's
    // answers; the rest (and needles the probes suit badly) by Two-Way.
    auto quick = pattern::find_short(haystack, needle);
    if (quick.handled) return quick.at;
    auto m = StrSearcher(haystack, needle).next_match();
    if (m.is_none()) return None;
    return Some(m->start);
}
Option<usize> find(Str haystack, char32_t needle) {
    auto m = CharSearcher(haystack, needle).next_match();
    if (m.is_none()) return None;
    return Some(m->start);
}
Option<usize> rfind(Str haystack, Str needle) {
    auto m = StrSearcher(haystack, needle).next_match_back();
    if (m.is_none()) return None;
    return Some(m->start);
}
Option<usize> rfind(Str haystack, char32_t needle) {
    auto m = CharSearcher(haystack, needle).next_match_back();
    if (m.is_none()) return None;
    return Some(m->start);
}

bool contains(Str haystack, Str needle) {
    if (needle.len == 0) return true;
    if (needle.len == 1)
        return slice::memchr::memchr(needle.bytes()[0], {haystack.bytes(), haystack.len}).is_some();
    return pattern::is_contained_in(needle, haystack);
}

}  // namespace zelk::core::str
