// The validator, chunking and lossy conversion against Python's UTF-8 codec,
// at every alignment of the input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "cases.hpp"
#include "core/src/str/converts.hpp"
#include "core/src/str/lossy.hpp"

namespace {

namespace zstr = zelk::core::str;
using zelk::Slice;
using zelk::u8;

// Places `s` at `offset` bytes past an 8-aligned address.
struct Placed {
    // The strict alignment makes `offset` alone decide how the input is aligned. The 64 spare
    // bytes leave room for 1024 bytes of input at an offset of up to 64; the constructor does not
    // check this.
    alignas(64) unsigned char storage[1024 + 64];
    // Points into this object's own storage, so a copy would still refer to the bytes of the
    // original.
    Slice<const u8> bytes;
    Placed(const std::string& s, size_t offset) {
        memcpy(storage + offset, s.data(), s.size());
        bytes = {storage + offset, s.size()};
    }
};

// Writes the verdict in the form of the table's second column: "ok", or the length of the valid
// prefix and the error length. The bytes "ab" E2 82 give "2 none".
std::string strict_text(Slice<const u8> b) {
    auto r = zstr::from_utf8(b);
    if (r.is_ok()) return "ok";
    const auto& e = r.error();
    auto len = e.error_len();
    return std::to_string(e.valid_up_to()) + " " +
           (len.is_some() ? std::to_string(*len) : std::string("none"));
}

std::string lossy(Slice<const u8> b) {
    std::string out;
    zstr::lossy::for_each_lossy_piece(b, [&](zelk::Str s) { out.append(s.ptr, s.len); });
    return out;
}

TEST(Utf8Validation, AgreesWithPythonAtEveryAlignment) {
    auto rows = utf_cases::load("utf8_cases.tsv");
    // An empty or shortened table would let the loop pass without testing anything, so its size is
    // checked first.
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& row : rows) {
        // The columns are the input in hex, the strict verdict and the lossy output in hex.
        ASSERT_EQ(row.size(), 3u);
        std::string input = utf_cases::unhex(row[0]);
        ASSERT_LE(input.size(), 1024u);
        // Sixteen offsets go through all positions within an 8-byte word twice.
        for (size_t offset = 0; offset < 16; ++offset) {
            Placed p(input, offset);
            ASSERT_EQ(strict_text(p.bytes), row[1]) << row[0] << " at offset " << offset;
            ASSERT_EQ(utf_cases::hex(lossy(p.bytes)), row[2]) << row[0];
        }
    }
}

// Chunks partition the input: each valid part is valid, each invalid part is
// 1 to 3 bytes that the strict validator rejects right at its start.
TEST(Utf8Chunks, PartitionTheInput) {
    for (const auto& row : utf_cases::load("utf8_cases.tsv")) {
        std::string input = utf_cases::unhex(row[0]);
        // Offset 3 puts the start of the input off a word boundary.
        Placed p(input, 3);
        zstr::Utf8Chunks chunks(p.bytes);
        std::string joined;
        size_t count = 0;
        for (auto c = chunks.next(); c.is_some(); c = chunks.next()) {
            ++count;
            ASSERT_TRUE(zstr::from_utf8({c->valid.bytes(), c->valid.len}).is_ok());
            joined.append(c->valid.ptr, c->valid.len);
            joined.append(reinterpret_cast<const char*>(c->invalid.ptr), c->invalid.len);
            ASSERT_LE(c->invalid.len, 3u);
            // A chunk without an invalid part is allowed just as the last one, so nothing may
            // remain in the source after it.
            if (c->invalid.len == 0) {
                EXPECT_TRUE(chunks.source().is_empty()) << row[0];
            } else {
                auto r = zstr::from_utf8(c->invalid);
                ASSERT_TRUE(r.is_err());
                EXPECT_EQ(r.error().valid_up_to(), 0u);
            }
        }
        EXPECT_EQ(joined, input);
        // Empty input gives no chunk at all, not a single empty one.
        EXPECT_EQ(count == 0, input.empty());
    }
}

TEST(Utf8Chunks, DocumentedExamples) {
    struct Case {
        const char* input;
        std::vector<std::pair<std::string, std::string>> chunks;  // valid, invalid
    };
    // The literals are split before b because b is a hex digit and would otherwise be read as part
    // of the escape in front of it.
    const Case cases[] = {
        {"a\xF1\x80\x80"
         "b",
         {{"a", "\xF1\x80\x80"}, {"b", ""}}},
        {"a\x80\x80"
         "b",
         {{"a", "\x80"}, {"", "\x80"}, {"b", ""}}},
        {"ab\xE2\x82", {{"ab", "\xE2\x82"}}},
        {"\xED\xA0\x80", {{"", "\xED"}, {"", "\xA0"}, {"", "\x80"}}},
    };
    // F1 80 80 is the start of a four-byte character, so it stays together as one invalid part.
    // Stray continuation bytes are reported one at a time. After ED the byte A0 is not allowed, so
    // the encoded surrogate falls into three parts of one byte.
    for (const auto& c : cases) {
        std::string in = c.input;
        zstr::Utf8Chunks chunks({reinterpret_cast<const u8*>(in.data()), in.size()});
        for (const auto& [valid, invalid] : c.chunks) {
            auto got = chunks.next();
            ASSERT_TRUE(got.is_some()) << utf_cases::hex(in);
            EXPECT_EQ(std::string(got->valid.ptr, got->valid.len), valid);
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(got->invalid.ptr), got->invalid.len),
                invalid);
        }
        EXPECT_TRUE(chunks.next().is_none());
    }
}

// Long inputs take the word-wide paths; a fault anywhere in them must be found
// at its exact place.
TEST(Utf8Validation, FaultAnywhereInLongAscii) {
    std::string base(300, 'q');
    // A step of 7 shares no factor with 8, so the faults fall on all positions within a word. The
    // last one is at 294, which leaves room for the longest fault.
    for (size_t pos = 0; pos < base.size(); pos += 7) {
        for (const char* bad : {"\x80", "\xC3", "\xE2\x82", "\xF0\x28"}) {
            std::string s = base;
            // As many bytes are replaced as put in, so the length stays 300 and plain letters
            // follow the fault.
            s.replace(pos, strlen(bad), bad);
            for (size_t offset = 0; offset < 8; ++offset) {
                Placed p(s, offset);
                auto r = zstr::from_utf8(p.bytes);
                ASSERT_TRUE(r.is_err());
                EXPECT_EQ(r.error().valid_up_to(), pos);
            }
        }
    }
}

TEST(Utf8Validation, MutableFormValidatesTheSame) {
    unsigned char good[] = {'h', 0xC3, 0xA9};
    unsigned char bad[] = {'h', 0xC3, 0x28};
    auto ok = zstr::from_utf8_mut({good, sizeof good});
    ASSERT_TRUE(ok.is_ok());
    // The result points at the caller's own buffer: the text is validated in place, not copied.
    EXPECT_EQ(ok.value().ptr, good);
    auto err = zstr::from_utf8_mut({bad, sizeof bad});
    ASSERT_TRUE(err.is_err());
    // C3 needs a continuation byte and 28 is none, so one byte is valid and the error is one byte
    // long.
    EXPECT_EQ(err.error(), zstr::Utf8Error(1, 1));
}

}  // namespace
