// The validator, chunking and lossy conversion against Python's UTF-8 codec,
// at every alignment of the input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "../format_to_string.hpp"
#include "cases.hpp"
#include "core/src/str/converts.hpp"
#include "core/src/str/lossy.hpp"

namespace {

namespace zstr = zelk::core::str;
using zelk::Slice;
using zelk::u8;

// Places `s` at `offset` bytes past an 8-aligned address.
struct Placed {
    alignas(64) unsigned char storage[2048 + 64];
    Slice<const u8> bytes;
    Placed(const std::string& s, size_t offset) {
        memcpy(storage + offset, s.data(), s.size());
        bytes = {storage + offset, s.size()};
    }
};

// Both the entry point and the byte rules alone, which must agree.
std::string strict_text(Slice<const u8> b) {
    auto r = zstr::from_utf8(b);
    auto scalar = zstr::validations::run_utf8_validation_scalar(b.ptr, b.len);
    EXPECT_EQ(scalar.is_ok(), r.is_ok());
    if (scalar.is_err() && r.is_err()) {
        EXPECT_EQ(scalar.error(), r.error());
    }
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
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        std::string input = utf_cases::unhex(row[0]);
        ASSERT_LE(input.size(), 2048u);
        for (size_t offset = 0; offset < 16; ++offset) {
            Placed p(input, offset);
            ASSERT_EQ(strict_text(p.bytes), row[1]) << row[0] << " at offset " << offset;
            ASSERT_EQ(utf_cases::hex(lossy(p.bytes)), row[2]) << row[0];
        }
    }
}

// Each known answer moved into long text, so that the wide paths meet it at
// every position of a 64-byte stretch. Valid text before a case shifts its
// error position; ASCII after it changes nothing unless the case ends inside
// an unfinished character (those get nothing after them).
TEST(Utf8Validation, PythonCasesInsideLongText) {
    // With and without a 4-byte character: a valid one nearby must not hide
    // a broken one in the same stretch.
    const std::string fillers[] = {"ab\xC3\xA9\xE4\xB8\xADx\xF0\x9F\x98\x80yz 0123456789",
                                   "ab\xC3\xA9\xE4\xB8\xADxyz 0123456789"};
    size_t checked = 0;
    for (const auto& row : utf_cases::load("utf8_cases.tsv")) {
        std::string input = utf_cases::unhex(row[0]);
        if (input.size() > 300) continue;
        bool incomplete = row[1].find("none") != std::string::npos;
        for (size_t pre = 56; pre < 136; pre += 5) {
            std::string prefix;
            while (prefix.size() < pre) prefix += fillers[pre / 5 % 2];
            // Cut back to a character boundary.
            while ((static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80 ||
                   static_cast<unsigned char>(prefix.back()) >= 0xC0)
                prefix.pop_back();
            std::string suffix = incomplete ? "" : std::string(70, 's');
            Placed p(prefix + input + suffix, pre % 8);
            std::string want = row[1];
            if (want != "ok") {
                size_t sp = want.find(' ');
                want = std::to_string(std::stoul(want.substr(0, sp)) + prefix.size()) +
                       want.substr(sp);
            }
            ASSERT_EQ(strict_text(p.bytes), want) << row[0] << " after " << prefix.size();
            ASSERT_EQ(lossy(p.bytes), prefix + utf_cases::unhex(row[2]) + suffix) << row[0];
            ++checked;
        }
    }
    EXPECT_GT(checked, 10000u);
}

// Chunks partition the input: each valid part is valid, each invalid part is
// 1 to 3 bytes that the strict validator rejects right at its start.
TEST(Utf8Chunks, PartitionTheInput) {
    for (const auto& row : utf_cases::load("utf8_cases.tsv")) {
        std::string input = utf_cases::unhex(row[0]);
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
            if (c->invalid.len == 0) {
                EXPECT_TRUE(chunks.source().is_empty()) << row[0];
            } else {
                auto r = zstr::from_utf8(c->invalid);
                ASSERT_TRUE(r.is_err());
                EXPECT_EQ(r.error().valid_up_to(), 0u);
            }
        }
        EXPECT_EQ(joined, input);
        EXPECT_EQ(count == 0, input.empty());
    }
}

TEST(Utf8Chunks, DocumentedExamples) {
    struct Case {
        const char* input;
        std::vector<std::pair<std::string, std::string>> chunks;  // valid, invalid
    };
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

TEST(Utf8Chunks, DebugShowsTheRemainingSource) {
    std::string in =
        "a\xFF"
        "b\"c\n\xE2\x82";
    zstr::Utf8Chunks chunks({reinterpret_cast<const u8*>(in.data()), in.size()});
    EXPECT_EQ(zelk_test::format(zelk::core::fmt::format_args<"{:?}">(chunks)),
              "Utf8Chunks { source: \"a\\xFFb\\\"c\\n\\xE2\\x82\" }");
    (void)chunks.next();
    EXPECT_EQ(zelk_test::format(zelk::core::fmt::format_args<"{:?}">(chunks)),
              "Utf8Chunks { source: \"b\\\"c\\n\\xE2\\x82\" }");
}

// Long inputs take the word-wide paths; a fault anywhere in them must be found
// at its exact place.
TEST(Utf8Validation, FaultAnywhereInLongAscii) {
    std::string base(300, 'q');
    for (size_t pos = 0; pos < base.size(); pos += 7) {
        for (const char* bad : {"\x80", "\xC3", "\xE2\x82", "\xF0\x28"}) {
            std::string s = base;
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
    EXPECT_EQ(ok.value().ptr, good);
    auto err = zstr::from_utf8_mut({bad, sizeof bad});
    ASSERT_TRUE(err.is_err());
    EXPECT_EQ(err.error(), zstr::Utf8Error(1, 1));
}

}  // namespace
