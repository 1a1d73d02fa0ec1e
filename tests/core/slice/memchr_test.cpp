// The word-at-a-time byte searches against a byte loop, over random buffers
// at every alignment and every length up to well past two words, with
// alphabets that stress the zero-byte test (bytes one bit away from the
// needle, 0x00, 0x80 and 0xFF).
#include "core/src/slice/memchr.hpp"

#include <gtest/gtest.h>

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

TEST(Memchr, MatchesAByteLoopAtEveryAlignmentAndLength) {
    std::mt19937_64 rng(42);
    alignas(64) static u8 buf[64 + 1200];
    const std::vector<size_t> lengths = [] {
        std::vector<size_t> v;
        for (size_t n = 0; n <= 80; ++n) v.push_back(n);
        for (size_t n : {95, 96, 97, 127, 128, 129, 255, 256, 1000, 1100}) v.push_back(n);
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
        for (size_t align = 0; align < 16; ++align) {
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
                    ASSERT_EQ(got(mc::memchr(x, s)), first(x, p, n));
                    ASSERT_EQ(got(mc::memchr_aligned(x, s)), first(x, p, n));
                    ASSERT_EQ(got(mc::memrchr(x, s)), last(x, p, n));
                }
            }
        }
    }
}

TEST(Memchr, SeventeenBytesAtAnOddAddressFindEachPart) {
    // From an odd address the text has a head of single bytes, one pair of
    // words and a tail.
    alignas(8) u8 buf[32] = {};
    u8* p = buf + 1;
    for (size_t at : {0, 3, 6, 7, 10, 15, 16}) {
        for (auto& b : buf) b = 'a';
        p[at] = 'z';
        Slice<const u8> s{p, 17};
        EXPECT_EQ(got(mc::memchr_aligned('z', s)), at);
        EXPECT_EQ(got(mc::memrchr('z', s)), at);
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
