// The byte searches (each vector form the processor supports and the
// word-at-a-time form) against a byte loop, over random buffers at every
// alignment to a 32-byte vector and every length up to well past a 128-byte
// vector step, with alphabets that stress the zero-byte test (bytes one bit
// away from the needle, 0x00, 0x80 and 0xFF); texts flush against unreadable
// pages; and matches in every lane of a step.
#include "core/src/slice/memchr.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <vector>

namespace {

namespace mc = zelk::core::slice::memchr;
using zelk::Slice;
using zelk::u8;

std::optional<size_t> first(u8 x, const u8* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] == x) return i;
    return std::nullopt;
}
std::optional<size_t> last(u8 x, const u8* p, size_t n) {
    for (size_t i = n; i > 0; --i)
        if (p[i - 1] == x) return i - 1;
    return std::nullopt;
}
std::optional<size_t> got(zelk::Option<size_t> o) {
    if (o.is_none()) return std::nullopt;
    return *o;
}

using Search = zelk::Option<size_t> (*)(u8, Slice<const u8>);
struct Impl {
    const char* name;
    Search first;
    Search last;
};
// The entry point with its short-text loop, the dispatching vector form
// where the target has one (else the word form again), each x86-64 form the
// processor supports on its own, and the word form.
const std::vector<Impl>& impls() {
    static const std::vector<Impl> v = [] {
        std::vector<Impl> r = {
            {"memchr/memrchr", mc::memchr, mc::memrchr},
            {"memchr_aligned/memrchr", mc::memchr_aligned, mc::memrchr},
            {"memchr_words/memrchr_words", mc::memchr_words, mc::memrchr_words},
        };
#if defined(__x86_64__)
        r.push_back({"memchr_sse2/memrchr_sse2", mc::memchr_sse2, mc::memrchr_sse2});
        if (mc::avx2_usable())
            r.push_back({"memchr_avx2/memrchr_avx2", mc::memchr_avx2, mc::memrchr_avx2});
        else
            std::printf(
                "memchr_avx2/memrchr_avx2 not tested: the processor or the system "
                "lacks AVX2\n");
#endif
        return r;
    }();
    return v;
}

#if defined(__x86_64__)
// GCC's own reading of CPUID (which also asks the system about YMM state).
TEST(Memchr, Avx2IsUsableExactlyWhenTheCompilerRuntimeSaysSo) {
    __builtin_cpu_init();
    EXPECT_EQ(mc::avx2_usable(), __builtin_cpu_supports("avx2") != 0);
}
#endif

// Background bytes that differ from `x` by one bit or a borrow, or are 0x00,
// 0x80 or 0xFF, but never `x` itself.
u8 near_byte(u8 x, std::mt19937_64& rng) {
    const u8 alphabet[] = {static_cast<u8>(x ^ 1),
                           static_cast<u8>(x ^ 0x80),
                           static_cast<u8>(x + 1),
                           static_cast<u8>(x - 1),
                           0,
                           0x80,
                           0xFF};
    u8 b = alphabet[rng() % 7];
    return b == x ? static_cast<u8>(x ^ 1) : b;
}

TEST(Memchr, MatchesAByteLoopAtEveryAlignmentAndLength) {
    std::mt19937_64 rng(42);
    alignas(64) static u8 buf[64 + 1200];
    const std::vector<size_t> lengths = [] {
        std::vector<size_t> v;
        for (size_t n = 0; n <= 80; ++n) v.push_back(n);
        // Around multiples of the 32-byte vector and the 64- and 128-byte
        // steps: heads, tails and loops of every size.
        for (size_t k = 3; k <= 10; ++k)
            for (size_t n = 32 * k - 1; n <= 32 * k + 1; ++n) v.push_back(n);
        for (size_t n : {383, 384, 385, 1000, 1100}) v.push_back(n);
        return v;
    }();
    for (u8 x : {u8{0}, u8{'\n'}, u8{0x80}, u8{0xFF}, u8{0x7F}, u8{0x01}}) {
        // Neighbours that differ from x by one bit, or by a borrow.
        const u8 alphabet[] = {x,
                               static_cast<u8>(x ^ 1),
                               static_cast<u8>(x ^ 0x80),
                               static_cast<u8>(x + 1),
                               static_cast<u8>(x - 1),
                               0,
                               0x80,
                               0xFF};
        for (size_t align = 0; align < 32; ++align) {
            for (size_t n : lengths) {
                for (int trial = 0; trial < 4; ++trial) {
                    u8* p = buf + align;
                    // Trial 0: no match at all; later trials: sparse to dense.
                    for (size_t i = 0; i < n; ++i) {
                        u8 b = alphabet[1 + rng() % 7];
                        if (b == x) b = static_cast<u8>(x ^ 1);
                        if (trial > 0 && rng() % (n / trial + 1) == 0) b = x;
                        p[i] = b;
                    }
                    // Bytes just outside the slice hold the needle, so a read
                    // past either end would be seen.
                    if (align > 0) p[-1] = x;
                    p[n] = x;
                    Slice<const u8> s{p, n};
                    SCOPED_TRACE(::testing::Message() << "x=" << int(x) << " align=" << align
                                                      << " n=" << n << " trial=" << trial);
                    for (const Impl& f : impls()) {
                        ASSERT_EQ(got(f.first(x, s)), first(x, p, n)) << f.name;
                        ASSERT_EQ(got(f.last(x, s)), last(x, p, n)) << f.name;
                    }
                }
            }
        }
    }
}

TEST(Memchr, EachRegionOfTheWordSearchFromAnOddAddress) {
    // From an address one past a multiple of 8 the word search has a head of
    // 7 single bytes, then pairs of words while 16 bytes remain, then a tail.
    // A 17-byte text has no pair (head and tail only); 23 bytes are head and
    // one pair; 30 bytes are head, one pair and a 7-byte tail; 40 bytes hold
    // two pairs, so the backward search steps down through both.
    struct Case {
        size_t len;
        std::vector<size_t> at;  // a match in each region the length has
    } cases[] = {
        {17, {0, 6, 7, 16}},
        {23, {0, 6, 7, 14, 15, 22}},
        {30, {0, 6, 7, 22, 23, 29}},
        {40, {0, 6, 7, 22, 23, 38, 39}},
    };
    alignas(8) u8 buf[48] = {};
    u8* p = buf + 1;
    for (const Case& k : cases) {
        for (size_t at : k.at) {
            for (auto& b : buf) b = 'a';
            p[at] = 'z';
            Slice<const u8> s{p, k.len};
            for (const Impl& f : impls()) {
                EXPECT_EQ(got(f.first('z', s)), at) << f.name << " len " << k.len;
                EXPECT_EQ(got(f.last('z', s)), at) << f.name << " len " << k.len;
            }
        }
    }
}

// A text flush with the start or the end of a readable page between two
// unreadable ones, at every length up to past a 16-byte vector step plus head
// and tail, at lengths around the 32-byte vector steps, and at 32 offsets from
// the page edge: a read outside the text faults. (From the page start, a text
// of an odd number of words is where a backward search stepping down by pairs
// of words past the aligned start would read the 8 bytes below it.)
TEST(Memchr, TextsAgainstUnreadablePagesAreSearchedWithoutFaults) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    u8* lo = static_cast<u8*>(map) + page;
    u8* hi = lo + page;
    ASSERT_EQ(mprotect(map, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(hi, page, PROT_NONE), 0);
    std::mt19937_64 rng(7);
    for (u8 x : {u8{0}, u8{0xFF}, u8{0x80}, u8{'\n'}}) {
        for (size_t i = 0; i < page; ++i) lo[i] = near_byte(x, rng);
        std::vector<size_t> lengths;
        for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
        for (size_t n : {223, 224, 225, 255, 256, 257, 287, 288, 289, 300}) lengths.push_back(n);
        for (size_t n : lengths) {
            for (size_t k = 0; k < 32; ++k) {
                for (u8* p : {lo + k, hi - k - n}) {
                    Slice<const u8> s{p, n};
                    // No match, then a single match at each position.
                    for (size_t at = 0; at <= n; ++at) {
                        if (at < n) p[at] = x;
                        const auto want = at < n ? std::optional<size_t>(at) : std::nullopt;
                        for (const Impl& f : impls()) {
                            ASSERT_EQ(got(f.first(x, s)), want)
                                << f.name << " x=" << int(x) << " n=" << n << " k=" << k
                                << " at=" << at << (p == lo + k ? " from start" : " to end");
                            ASSERT_EQ(got(f.last(x, s)), want)
                                << f.name << " x=" << int(x) << " n=" << n << " k=" << k
                                << " at=" << at << (p == lo + k ? " from start" : " to end");
                        }
                        if (at < n) p[at] = near_byte(x, rng);
                    }
                }
            }
        }
    }
    munmap(map, 3 * page);
}

// Two matches at every pair of positions in a 320-byte text at each of 32
// alignments: matches fall in each lane of each of the four vectors of a
// 16- or 32-byte step, in the head and in the tail, and the first and the
// last are told apart when they share a step or a vector.
TEST(Memchr, EveryPairOfMatchPositions) {
    constexpr size_t N = 320;
    alignas(64) u8 buf[64 + N];
    for (size_t align = 0; align < 32; ++align) {
        u8* p = buf + align;
        for (auto& b : buf) b = 'a';
        Slice<const u8> s{p, N};
        for (size_t i = 0; i < N; ++i) {
            for (size_t j = i; j < N; ++j) {
                p[i] = p[j] = 'z';
                for (const Impl& f : impls()) {
                    ASSERT_EQ(got(f.first('z', s)), i)
                        << f.name << " align=" << align << " i=" << i << " j=" << j;
                    ASSERT_EQ(got(f.last('z', s)), j)
                        << f.name << " align=" << align << " i=" << i << " j=" << j;
                }
                p[j] = 'a';
            }
            p[i] = 'a';
        }
    }
}

TEST(Memchr, FirstAndLastOfSeveralMatches) {
    alignas(8) u8 buf[100];
    for (auto& b : buf) b = '.';
    buf[9] = buf[40] = buf[41] = buf[90] = '\n';
    Slice<const u8> s{buf, sizeof buf};
    EXPECT_EQ(got(mc::memchr('\n', s)), 9u);
    EXPECT_EQ(got(mc::memrchr('\n', s)), 90u);
    EXPECT_EQ(got(mc::memchr('\n', Slice<const u8>{buf + 10, 80})), 30u);
    EXPECT_EQ(got(mc::memrchr('\n', Slice<const u8>{buf, 90})), 41u);
    EXPECT_EQ(got(mc::memchr('#', s)), std::nullopt);
    EXPECT_EQ(got(mc::memrchr('#', s)), std::nullopt);
}

}  // namespace
