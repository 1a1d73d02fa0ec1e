// Owned conversions: String from bytes (strict and lossy) and from UTF-16,
// against Python's codecs, with what they allocate and free.
#include "alloc/src/str.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/format_to_string.hpp"
#include "../core/str/cases.hpp"
#include "alloc_spy.hpp"
#include "core/src/str/validations.hpp"
#include "core/src/unicode/unicode_data.hpp"

namespace {

namespace zs = zelk::alloc::string;
using zelk::Slice;
using zelk::String;
using zelk::u16;
using zelk::u8;
using zelk::alloc::vec::Vec;

// A view into s, which must outlive it. The length comes from the string, so zero bytes inside it
// are kept.
Slice<const u8> bytes_of(const std::string& s) {
    return {reinterpret_cast<const u8*>(s.data()), s.size()};
}
std::string text_of(zelk::Str s) { return std::string(s.ptr, s.len); }
Vec<u8> vec_of(const std::string& s) { return Vec<u8>::from_slice(bytes_of(s)); }

// The format string is a template argument, so it is fixed at compile time and calls read
// F<"{}">(value).
template <zelk::core::fmt::rt::FixedString S, class... A>
std::string F(const A&... args) {
    return zelk_test::format(zelk::core::fmt::format_args<S>(args...));
}

TEST(FromUtf8, AgreesWithPython) {
    // Each row holds the input in hex, then "ok" or an error text that begins with the length of
    // the valid prefix, then the expected lossy text in hex.
    for (const auto& row : utf_cases::load("utf8_cases.tsv")) {
        std::string input = utf_cases::unhex(row[0]);
        std::string lossy = utf_cases::unhex(row[2]);
        bool valid = row[1] == "ok";

        Vec<u8> v = vec_of(input);
        // The address is taken before the vector is moved away, so that it can show later whether
        // the bytes were copied.
        const u8* buffer = v.as_ptr();
        auto r = zs::from_utf8(std::move(v));
        ASSERT_EQ(r.is_ok(), valid) << row[0];
        if (valid) {
            // The vector's buffer becomes the string's.
            if (!input.empty()) {
                EXPECT_EQ(r.value().as_ptr(), buffer);
            }
            EXPECT_EQ(text_of(r.value().as_str()), input);
        } else {
            // This refers into r, and the lossy conversion below moves the error out of r, so all
            // checks through e have to come first.
            const zs::FromUtf8Error& e = r.error();
            EXPECT_EQ(e.as_bytes().ptr, buffer);
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(e.as_bytes().ptr), e.as_bytes().len),
                input);
            // The first word of the error column is compared as text with the valid length in
            // decimal. If the column has no space, the whole of it is used.
            std::string pos = std::to_string(e.utf8_error().valid_up_to());
            EXPECT_EQ(row[1].substr(0, row[1].find(' ')), pos);
            String fixed = std::move(r.error()).into_utf8_lossy();
            EXPECT_EQ(text_of(fixed.as_str()), lossy) << row[0];
        }

        auto cow = zs::from_utf8_lossy(bytes_of(input));
        // Valid input is borrowed, not copied, so the result points into the caller's string and
        // may not outlive it. Invalid input needs replacements and therefore a text of its own.
        EXPECT_EQ(cow.is_borrowed(), valid);
        EXPECT_EQ(text_of(cow.as_str()), lossy) << row[0];
        if (valid && !input.empty()) {
            EXPECT_EQ(cow.as_str().ptr, input.data());
        }

        Vec<u8> w = vec_of(input);
        const u8* wbuf = w.as_ptr();
        String owned = zs::from_utf8_lossy_owned(std::move(w));
        EXPECT_EQ(text_of(owned.as_str()), lossy);
        if (valid && !input.empty()) {
            // The owning form never borrows, but for valid input it hands the vector's buffer on
            // unchanged.
            EXPECT_EQ(owned.as_ptr(), wbuf);
        }
    }
}

TEST(FromUtf8, LossyAllocatesOnlyForInvalidInput) {
    std::string valid = "h\xC3\xA9llo w\xF0\x9F\x98\x80rld";
    spy::start();
    auto c = zs::from_utf8_lossy(bytes_of(valid));
    EXPECT_TRUE(spy::stop().empty());
    EXPECT_TRUE(c.is_borrowed());

    // Each stray 0x80 becomes a three-byte U+FFFD, so 6 bytes of input turn into 2 + 4 * 3 = 14
    // bytes of output. A buffer of the input's length has to grow.
    std::string invalid = "ab\x80\x80\x80\x80";
    // The inner scope destroys the result before recording stops, so its release is among the
    // recorded calls.
    spy::start();
    {
        auto d = zs::from_utf8_lossy(bytes_of(invalid));
        EXPECT_EQ(text_of(d.as_str()), "ab\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    }
    auto calls = spy::stop();
    // One buffer of the input's length, grown once when the replacements need more.
    ASSERT_GE(calls.size(), 2u) << spy::describe(calls);
    EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, 6, 0, 1})) << spy::describe(calls);

    // The owned form frees the rejected vector.
    Vec<u8> v = vec_of(invalid);
    // The count already includes the vector's block. Afterwards the new string holds one block, so
    // the count is unchanged only if the vector's was freed.
    long before = spy::live_blocks;
    String s = zs::from_utf8_lossy_owned(std::move(v));
    EXPECT_EQ(spy::live_blocks, before);
}

TEST(FromUtf8, ErrorForms) {
    // E2 82 starts a three-byte character and the input ends there. More bytes could have
    // completed it, so the error has no length and the text says "incomplete" with the valid part
    // ending at index 2.
    auto r = zs::from_utf8(vec_of("ab\xE2\x82"));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(F<"{}">(r.error()), "incomplete utf-8 byte sequence from index 2");
    EXPECT_EQ(F<"{:?}">(r.error()),
              "FromUtf8Error { bytes: [97, 98, 226, 130], error: Utf8Error { valid_up_to: 2, "
              "error_len: None } }");
    // Takes the bytes out of the error, so it has to follow the formatting checks. All four come
    // back, the rejected ones included.
    Vec<u8> back = std::move(r.error()).into_bytes();
    EXPECT_EQ(back.len(), 4u);
}

// Decodes a table row's bytes with every form that applies, at an even and an
// odd address (the little-endian forms read units in place when they can).
TEST(FromUtf16, AgreesWithPython) {
    // The alignment makes offset 0 an even address and offset 1 an odd one, whatever the platform
    // does with plain byte arrays.
    alignas(8) static u8 storage[4096];
    size_t checked = 0;
    // The columns are the byte order, the input in hex, the strict result as "ok" with hex or an
    // error code, and the lossy text in hex.
    for (const auto& row : utf_cases::load("utf16_cases.tsv")) {
        bool le = row[0] == "le";
        std::string input = utf_cases::unhex(row[1]);
        std::string lossy = utf_cases::unhex(row[3]);
        // The extra byte leaves room for the copy that starts at offset 1.
        ASSERT_LT(input.size() + 1, sizeof storage);
        for (size_t offset : {0, 1}) {
            memcpy(storage + offset, input.data(), input.size());
            Slice<const u8> b{storage + offset, input.size()};
            auto r = le ? zs::from_utf16le(b) : zs::from_utf16be(b);
            // Searching backwards from position 0 tests for a prefix; the matching substr(3) then
            // drops the same three characters.
            if (row[2].rfind("ok ", 0) == 0) {
                ASSERT_TRUE(r.is_ok()) << row[1];
                EXPECT_EQ(utf_cases::hex(text_of(r.value().as_str())), row[2].substr(3));
            } else {
                ASSERT_TRUE(r.is_err()) << row[1];
                EXPECT_EQ(r.error().kind, row[2] == "err 1"
                                              ? zs::FromUtf16ErrorKind::OddBytes
                                              : zs::FromUtf16ErrorKind::LoneSurrogate);
            }
            String l = le ? zs::from_utf16le_lossy(b) : zs::from_utf16be_lossy(b);
            EXPECT_EQ(text_of(l.as_str()), lossy) << row[1];
        }
        // The form that takes units needs whole ones, so odd lengths are left out. Copying the
        // bytes keeps their order, which gives the right units for these rows on a little-endian
        // machine.
        if (le && input.size() % 2 == 0) {
            std::vector<u16> units(input.size() / 2);
            // An empty vector may return a null pointer, which memcpy must not be given even for
            // zero bytes.
            if (!input.empty()) memcpy(units.data(), input.data(), input.size());
            auto r = zs::from_utf16({units.data(), units.size()});
            EXPECT_EQ(r.is_ok(), row[2].rfind("ok ", 0) == 0);
            EXPECT_EQ(text_of(zs::from_utf16_lossy({units.data(), units.size()}).as_str()), lossy);
        }
        ++checked;
    }
    // Guards against a table that is empty or cut short, which would let the loop pass with little
    // or nothing checked.
    EXPECT_GT(checked, 300u);
}

TEST(FromUtf16, FailureFreesTheBuffer) {
    // Two good units come before the lone surrogate, so the decoder meets the failure after text
    // that it could already have stored.
    const u16 units[] = {0x61, 0x62, 0xD800};
    long before = spy::live_blocks;
    auto r = zs::from_utf16({units, 3});
    ASSERT_TRUE(r.is_err());
    // The error result is still alive here, so an equal count shows that it holds no block either.
    EXPECT_EQ(spy::live_blocks, before);
    spy::start();
    EXPECT_TRUE(zs::from_utf16({units, 0}).is_ok());
    EXPECT_TRUE(spy::stop().empty());
}

TEST(FromUtf16, ErrorTextsArePadded) {
    EXPECT_EQ(F<"{}">(zs::FromUtf16Error{zs::FromUtf16ErrorKind::LoneSurrogate}),
              "invalid utf-16: lone surrogate found");
    // The message is 35 characters long, so a width of 37 puts two spaces before it. The width
    // applies to the message as a whole.
    EXPECT_EQ(F<"[{:>37}]">(zs::FromUtf16Error{zs::FromUtf16ErrorKind::OddBytes}),
              "[  invalid utf-16: odd number of bytes]");
}

}  // namespace

namespace case_conversion {

namespace za = zelk::alloc::str;

// Passing pointer and size keeps zero bytes, which the ASCII test relies on. The text is copied
// out before the temporary String is destroyed.
std::string lower(const std::string& s) {
    return text_of(za::to_lowercase(zelk::Str(s.data(), s.size())).as_str());
}
std::string upper(const std::string& s) {
    return text_of(za::to_uppercase(zelk::Str(s.data(), s.size())).as_str());
}
// The whole input counts as one word, spaces included: only its first cased character gets the
// title form.
std::string title(const std::string& s) {
    return text_of(za::word_to_titlecase(zelk::Str(s.data(), s.size())).as_str());
}

TEST(CaseConversion, FinalSigma) {
    // A capital sigma becomes U+03C2 when a cased letter comes before it and none follows,
    // skipping case-ignorable characters both ways; otherwise it becomes U+03C3. In three sigmas,
    // a space and two more, the third and the fifth are final, because the space ends the search
    // in both directions.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\u03A3", "\u03C3"},                                      // alone: no cased letter before
        {"\u03BF\u03B4\u03BF\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // word end
        {"\u03A3\u03B1", "\u03C3\u03B1"},                          // a letter follows
        {"\u03B1\u03A3.", "\u03B1\u03C2."},              // "." is case-ignorable, then the end
        {"\u03B1\u03A3.\u03B2", "\u03B1\u03C3.\u03B2"},  // ... then a cased letter
        {"\u03B1\u03A3 \u03B2", "\u03B1\u03C2 \u03b2"},  // a space is not case-ignorable
        {".\u03A3", ".\u03C3"},                          // only ignorables before: word start
        {"'\u03A3a", "'\u03C3a"},
        {"a'\u03A3", "a'\u03C2"},            // ignorable between letter and sigma
        {"a\u0301\u03A3", "a\u0301\u03C2"},  // a combining mark is ignorable
        {"1\u03A3", "1\u03C3"},              // a digit is not cased
        {"\u03A3\u03A3", "\u03C3\u03C2"},
        {"\u03A3\u03A3\u03A3 \u03A3\u03A3", "\u03C3\u03C3\u03C2 \u03C3\u03C2"},
    };
    for (const Case& k : cases) EXPECT_EQ(lower(k.in), k.out) << k.in;
}

TEST(CaseConversion, ExpansionsGrowAndShrinkTheText) {
    // The byte length can change either way, so the output cannot be assumed to fit the input's
    // length. U+0390 is the strongest case here: 2 bytes become three characters of 2 bytes each,
    // so the first buffer must grow.
    struct Case {
        std::string (*fn)(const std::string&);
        std::string in, out;
    } cases[] = {
        {upper, "stra\u00DFe", "STRASSE"},        // 2 bytes -> 2
        {upper, "\u01F0", "J\u030C"},             // 2 bytes -> 3
        {upper, "\u0390", "\u0399\u0308\u0301"},  // 2 bytes -> 6
        {upper, "\uFB03", "FFI"},                 // 3 bytes -> 3
        {lower, "\u0130", "i\u0307"},             // 2 bytes -> 3
        {lower, "\u023A", "\u2C65"},              // 2 bytes -> 3
        {upper, "\u2C65", "\u023A"},              // 3 bytes -> 2
        {lower, "\u212A", "k"},                   // KELVIN SIGN: 3 bytes -> 1
        {upper, "\u0131", "I"},                   // 2 bytes -> 1
        {upper, "\U00010428", "\U00010400"},      // plane 1
        {lower, "\U00016EA0", "\U00016EBB"},
        {upper, "\U00020000", "\U00020000"},  // planes 2+: unchanged
        {lower, "", ""},
        {upper, "a\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF",
         "ASSSSSSSSSSSSSSSSSSSSSSSS"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.fn(k.in), k.out) << k.in;
}

TEST(CaseConversion, AsciiBlocksThenCharacters) {
    // Every split of an ASCII run and a non-ASCII tail around the 16-byte
    // blocks, with every ASCII byte in the run.
    std::string ascii;
    for (int c = 0; c < 128; ++c) ascii.push_back(static_cast<char>(c));
    // The expected texts come from the plain ASCII rule, a distance of 32 between the cases, and
    // not from the conversions under test.
    std::string ascii_lower = ascii, ascii_upper = ascii;
    for (char& c : ascii_lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (char& c : ascii_upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Up to 40 bytes covers no block, one or two whole blocks, and each possible remainder. From
    // position 90 only 38 bytes are left, so substr shortens the input and the expected texts
    // alike.
    for (size_t n = 0; n <= 40; ++n) {
        for (size_t at : {size_t{0}, size_t{7}, size_t{64}, size_t{90}}) {
            std::string a = ascii.substr(at, n), lo = ascii_lower.substr(at, n),
                        up = ascii_upper.substr(at, n);
            EXPECT_EQ(lower(a), lo);
            EXPECT_EQ(upper(a), up);
            // The letters after the accented one check that ASCII is still converted once the
            // leading run has ended.
            EXPECT_EQ(lower(a + "\u00C9Ab"), lo + "\u00E9ab");
            EXPECT_EQ(upper(a + "\u00E9Ab"), up + "\u00C9AB");
        }
    }
}

// Every character on its own and between ASCII letters: the text's
// conversion is the characters' (the two-byte ones take a direct table).
TEST(CaseConversion, EveryCharacterConvertsAsItsMapping) {
    namespace conv = zelk::core::unicode::conversions;
    // A mapping has up to three characters, and a zero marks the first unused slot. Zero cannot be
    // a real character here, since the loop below starts at 0x80.
    auto utf8 = [](const conv::CaseChars& m) {
        std::string s;
        for (char32_t c : m.c) {
            if (c == 0) break;
            zelk::u8 buf[4];
            s.append(reinterpret_cast<char*>(buf),
                     zelk::core::str::validations::encode_utf8_raw(static_cast<zelk::u32>(c), buf));
        }
        return s;
    };
    int wrong = 0;
    // Below U+3000 each character is tried, from there on one in 31.
    for (char32_t c = 0x80; c < 0x110000; c += c < 0x3000 ? 1 : 31) {
        // Surrogates are not characters and have no UTF-8 form. Capital sigma is left out because
        // its lowercase depends on its neighbours, so a fixed mapping cannot predict it.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x3A3) continue;
        std::string one = utf8({c, 0, 0});
        std::string lo = utf8(conv::to_lower(c)), up = utf8(conv::to_upper(c));
        // The counter goes up only when a conversion differs, because && stops early otherwise.
        // The first five are reported by code point and the rest are only counted.
        if ((lower(one) != lo || lower("A" + one + "B") != "a" + lo + "b" || upper(one) != up ||
             upper("a" + one + "b") != "A" + up + "B") &&
            ++wrong <= 5)
            ADD_FAILURE() << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CaseConversion, AllocatesTheInputLengthUpFront) {
    // The text has 17 ASCII bytes and three Greek letters of 2 bytes each, 23 in all. Their
    // lowercase forms are just as long, so the first buffer is enough.
    std::string s = "HELLO, WORLD AND \u0391\u0392\u0393";
    spy::start();
    { auto r = za::to_lowercase(zelk::Str(s.data(), s.size())); }
    auto calls = spy::stop();
    // Exactly two calls, the allocation and its release at the end of the inner scope. A third
    // would mean that the buffer had been resized or a second one used.
    ASSERT_EQ(calls.size(), 2u) << spy::describe(calls);
    EXPECT_EQ(calls[0], (spy::Call{spy::Call::Alloc, s.size(), 0, 1})) << spy::describe(calls);
}

TEST(CaseConversion, WordToTitlecase) {
    // Title case is not always upper case: U+01C6 becomes U+01C5, and sharp s gives "Ss", not
    // "SS". In "12" followed by sigma, alpha, sigma, the digits pass through, the first sigma
    // stays capital, and the last becomes the final form because letters precede it and the word
    // ends.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"hELLO", "Hello"},
        {"\u00DFa", "Ssa"},
        {"\u01C6EMAL", "\u01C5emal"},
        {"  'abc", "  'Abc"},  // uncased characters before the first cased one stay
        {"12\u03A3\u0391\u03A3", "12\u03A3\u03B1\u03C2"},
        {"\uFB01X", "Fix"},
        {"", ""},
        {"123", "123"},
    };
    for (const Case& k : cases) EXPECT_EQ(title(k.in), k.out) << k.in;
}

}  // namespace case_conversion
