// Character counting against the byte-wise definition (every byte that is not
// a continuation byte starts a character), across alignments and the lengths
// where the word-wise method changes step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/src/str/count.hpp"

namespace {

using zelk::Str;

size_t reference_count(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string random_text(std::mt19937& rng, size_t bytes) {
    static const char* pieces[] = {
        "a", "~", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xDF\xBF", "\xEF\xBF\xBF"};
    std::string s;
    while (s.size() < bytes) s += pieces[rng() % 7];
    return s;
}

TEST(CountChars, MatchesByteWiseDefinition) {
    std::mt19937 rng(5);
    // Around 32 bytes (the short cut-off), 4 words (one group) and 192 words
    // (one chunk, 1536 bytes) and several chunks.
    const size_t lengths[] = {0,    1,    7,    8,    31,   32,   33,   39,   40,
                              63,   64,   65,   100,  255,  256,  511,  1535, 1536,
                              1537, 1543, 1568, 3072, 3100, 5000, 20000};
    alignas(64) static char buf[20000 + 64];
    for (size_t len : lengths) {
        std::string s = random_text(rng, len);
        for (size_t offset = 0; offset < 9; ++offset) {
            memcpy(buf + offset, s.data(), s.size());
            EXPECT_EQ(zelk::core::str::count_chars(Str(buf + offset, s.size())), reference_count(s))
                << "length " << s.size() << " offset " << offset;
        }
    }
}

// Every byte lane of a 192-word chunk counts up to 192: all-ASCII text is the
// case that would overflow a lane if the chunk limit were wrong.
TEST(CountChars, AsciiAndTwoByteTextAtEveryAlignment) {
    alignas(64) static char buf[40000 + 64];
    for (size_t offset = 0; offset < 8; ++offset) {
        memset(buf + offset, 'x', 40000);
        EXPECT_EQ(zelk::core::str::count_chars(Str(buf + offset, 40000)), 40000u);
        for (size_t i = 0; i < 1000; i += 2) memcpy(buf + offset + i, "\xC3\xA9", 2);
        EXPECT_EQ(zelk::core::str::count_chars(Str(buf + offset, 1000)), 500u);
    }
}

}  // namespace
