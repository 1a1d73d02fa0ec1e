// The template encoding, `core::fmt::write` and the shared padding rules.
#include "core/src/fmt/mod.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/fmt/support.hpp"

namespace {

namespace zf = zelk::core::fmt;
namespace rt = zelk::core::fmt::rt;
using fmt_test::fmt;
using fmt_test::StringOut;
using zelk::Str;
using zf::format_args;

template <rt::FixedString S>
std::vector<uint8_t> bytes_of() {
    using C = rt::Compiled<S>;
    // The length comes from the shape that was worked out at compile time, so the vector ends with
    // the template's end byte.
    return std::vector<uint8_t>(C::bytes.data, C::bytes.data + C::shape.template_len);
}

// Joins the pieces byte by byte. Taking std::string instead of char pointers keeps zero bytes,
// which these templates contain, from ending a piece early.
std::vector<uint8_t> B(std::initializer_list<std::string> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}
// Builds a string from byte values. A literal holding \x00 would stop at that byte when converted
// to std::string.
std::string raw(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// The stored forms given with the template encoding.
TEST(Encoder, MatchesTheDocumentedTemplates) {
    // A byte below 0x80 is the length of the literal text behind it: 0x09 covers the nine
    // characters of "\nthread '" and 0x0E the fourteen of ") panicked at ". 0xC0 is a marker with
    // default options, and 0x00 ends the template.
    EXPECT_EQ(
        bytes_of<"\nthread '{}' ({}) panicked at {}:\n{}\n">(),
        B({raw({0x09}), "\nthread '", raw({0xC0, 0x03}), "' (", raw({0xC0, 0x0E}), ") panicked at ",
           raw({0xC0, 0x02}), ":\n", raw({0xC0, 0x01}), "\n", raw({0x00})}));
    // 0xD3 announces an options word and a width that comes from a count. The word's low bytes
    // hold the fill, 0x30 for '0'. The next two bytes, 01 00, are then not a width of 1 but the
    // number of the entry that supplies it.
    EXPECT_EQ(bytes_of<".{:0<1$}">(),
              B({raw({0x01}), ".", raw({0xD3, 0x30, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00})}));
    EXPECT_EQ(bytes_of<"0o{:06o}">(),
              B({raw({0x02}), "0o", raw({0xC3, 0x20, 0x00, 0x00, 0x69, 0x06, 0x00, 0x00})}));
    // Value entries first, then the count entry; the octal function is chosen.
    using C = rt::Compiled<".{:0<1$}">;
    static_assert(C::n_entries == 2 && !C::entries.data[0].is_count &&
                  C::entries.data[1].is_count && C::entries.data[1].arg == 1);
    // The trait is stored in the entry, not in the template bytes, so it needs a check of its own.
    static_assert(rt::Compiled<"0o{:06o}">::entries.data[0].trait == rt::Trait::Octal);
}

TEST(Encoder, OptionsWordsAndMarkers) {
    struct Case {
        std::vector<uint8_t> got, want;
    };
    // The low bits of a marker tell what follows it, in this order: 1 for a four-byte options
    // word, 2 for a width, 4 for a precision, 8 for an argument index. The last three take two
    // bytes each, low byte first. "{:>8.3}" sets the first three bits, hence 0xC7, the options, 08
    // 00 and 03 00.
    const Case cases[] = {
        // Debug is the entry's function only; {:#?} adds the alternate bit.
        {bytes_of<"{:?}">(), B({raw({0xC0, 0x00})})},
        {bytes_of<"{:#?}">(), B({raw({0xC1, 0x20, 0x00, 0x80, 0x60, 0x00})})},
        // Right-aligned, width 8, precision 3.
        {bytes_of<"{:>8.3}">(),
         B({raw({0xC7, 0x20, 0x00, 0x00, 0x38, 0x08, 0x00, 0x03, 0x00, 0x00})})},
        // Argument 0 twice shares one entry, so its second use needs an index;
        // a different trait is a different entry.
        {bytes_of<"{0}{1}{0}">(), B({raw({0xC0, 0xC0, 0xC8, 0x00, 0x00, 0x00})})},
        {bytes_of<"{0}{0:x}">(), B({raw({0xC0, 0xC0, 0x00})})},
        // U+2192 fill, centered, width 5, debug lower hex.
        {bytes_of<"{:→^5x?}">(), B({raw({0xC3, 0x92, 0x21, 0x00, 0x4A, 0x05, 0x00, 0x00})})},
        // Escaped braces stay literal text.
        {bytes_of<"{{{}}}">(), B({raw({0x01}), "{", raw({0xC0, 0x01}), "}", raw({0x00})})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // 200 bytes of text: one long literal with a 16-bit length.
    auto long_lit = bytes_of<
        "012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
        "012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
        "01234567890123456789{}">();
    // Three bytes of header, the text, then the marker and the end byte. A length of 200 does not
    // fit a one-byte header, which has to stay below 0x80, so 0x80 introduces a 16-bit length, low
    // byte first.
    ASSERT_EQ(long_lit.size(), 3 + 200 + 2u);
    EXPECT_EQ(long_lit[0], 0x80);
    EXPECT_EQ(long_lit[1], 200);
    EXPECT_EQ(long_lit[2], 0);
}

TEST(Encoder, PlainStringForm) {
    // Once the doubled braces are resolved there is no placeholder left, so the message is kept as
    // bare text. word1 holds the length shifted left by one with the low bit set: 22 characters
    // give 45.
    zf::Arguments a = format_args<"no {{placeholders}} here">();
    ASSERT_TRUE(a.is_plain());
    EXPECT_EQ(a.word1, (std::string("no {placeholders} here").size() << 1) | 1);
    EXPECT_EQ(fmt(a), "no {placeholders} here");
    StringOut out;
    ASSERT_TRUE(zf::write(out, format_args<"x">()).is_ok());
    // Plain text reaches the output in a single call instead of piece by piece.
    EXPECT_EQ(out.str_calls, 1);
}

TEST(Encoder, RunTimeEncodingMatchesCompileTime) {
    const char s[] = "a{:>+#08.3x}b{1:.*}{2:?}";
    rt::EntryDesc entries[2 * sizeof s];
    uint8_t out[64];
    // The length leaves out the terminating NUL. The encoder takes a pointer and a length, so it
    // must not be handed the NUL as a character of the format.
    rt::Shape sh = rt::encode(s, sizeof s - 1, out, sizeof out, entries, 2 * sizeof s);
    ASSERT_EQ(sh.error, rt::ParseError::None);
    EXPECT_EQ(std::vector<uint8_t>(out, out + sh.template_len),
              (bytes_of<"a{:>+#08.3x}b{1:.*}{2:?}">()));
    // In "{:>>>}" the first '>' is the fill and the second the alignment, so the third has no
    // meaning. 70000 exceeds the 16 bits of a width. The bad fills are a byte that UTF-8 never
    // uses, an encoded surrogate, an overlong NUL and a sequence cut short by the '<' behind it.
    const struct {
        const char* s;
        rt::ParseError e;
    } bad[] = {
        {"{", rt::ParseError::UnmatchedOpen},
        {"{:", rt::ParseError::UnmatchedOpen},
        {"}", rt::ParseError::UnmatchedClose},
        {"a}b", rt::ParseError::UnmatchedClose},
        {"{:q}", rt::ParseError::BadSpec},
        {"{:>>>}", rt::ParseError::BadSpec},
        {"{:70000}", rt::ParseError::CountTooLarge},
        {"{x}", rt::ParseError::NamedArgument},
        {"{:.}", rt::ParseError::BadSpec},
        {"{0 }", rt::ParseError::BadArgument},
        {"{:w$}", rt::ParseError::NamedArgument},
        // A fill must be one well-formed character.
        {"{:\xFF<5}", rt::ParseError::BadSpec},
        {"{:\xED\xA0\x80<5}", rt::ParseError::BadSpec},
        {"{:\xC0\x80<5}", rt::ParseError::BadSpec},
        {"{:\xE2\x86<5}", rt::ParseError::BadSpec},
    };
    for (const auto& c : bad) {
        size_t n = strlen(c.s);
        // Entries need real storage even when no template is written: null and size 0 switch off
        // just the byte output.
        std::vector<rt::EntryDesc> e(2 * (n + 1));
        EXPECT_EQ(rt::encode(c.s, n, nullptr, 0, e.data(), e.size()).error, c.e) << c.s;
    }
}

// Random strings over the format alphabet: the run-time encoder never reads
// or writes out of bounds, and every accepted string gives a template that
// the engine walks to its end byte with entries that match the markers.
TEST(Encoder, RandomStringsEncodeToWellFormedTemplates) {
    // Braces and colons are repeated to make placeholders more frequent. The arrow is drawn one
    // byte at a time, so broken UTF-8 turns up as well as whole characters.
    const char alphabet[] = "{}{}{}::<>^+-#0123$$.*?xXobeEpa \xE2\x86\x92";
    std::mt19937_64 rng(11);
    int accepted = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string s;
        size_t len = rng() % 12;
        // The size is reduced by one so that the literal's NUL is never picked.
        for (size_t i = 0; i < len; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
        std::vector<rt::EntryDesc> entries(2 * (s.size() + 1));
        // First pass: with no output buffer, the encoder reports errors and the length it needs.
        // The second pass below writes into a vector of just that length, so a disagreement
        // between the two passes shows up as a different template_len.
        rt::Shape m = rt::encode(s.data(), s.size(), nullptr, 0, entries.data(), entries.size());
        // Most strings may be rejected here, which is a valid outcome. The count of accepted ones
        // is checked after the loop.
        if (m.error != rt::ParseError::None) continue;
        ++accepted;
        std::vector<uint8_t> out(m.template_len);
        rt::Shape e =
            rt::encode(s.data(), s.size(), out.data(), out.size(), entries.data(), entries.size());
        ASSERT_EQ(e.template_len, m.template_len) << s;
        ASSERT_EQ(out.back(), rt::END) << s;
        // Walk it as the engine does, checking every index it would use.
        size_t n_entries = e.n_values + e.n_counts, at = 0, index = 0, markers = 0;
        // The loop leaves at the end byte, and the bound check ahead of each tag read fails the
        // test if a template runs on without one.
        for (;;) {
            ASSERT_LT(at, out.size()) << s;
            uint8_t b = out[at++];
            if (b == rt::END) break;
            // A short literal: the byte is its length, so the step lands on the next tag.
            if (b < 0x80) {
                at += b;
                continue;
            }
            ASSERT_NE(b, rt::LONG_LITERAL) << s;  // strings this short never need one
            ++markers;
            // Reads two bytes, low one first, and moves `at` past them. It captures by reference,
            // so the order of the calls below is the order of the fields in the template.
            auto rd16 = [&] {
                uint16_t v = static_cast<uint16_t>(out[at] | out[at + 1] << 8);
                at += 2;
                return v;
            };
            uint16_t width = 0, precision = 0;
            // The options word is stepped over, not checked. Leaving it out would make the
            // following reads take option bytes for a width or an index.
            if (b & rt::HAS_OPTIONS) at += 4;
            if (b & rt::HAS_WIDTH) width = rd16();
            if (b & rt::HAS_PRECISION) precision = rd16();
            // An explicit index replaces the running one, and later markers without an index go on
            // from there.
            if (b & rt::HAS_INDEX) index = rd16();
            // With this bit the 16-bit field names an entry instead of a width. The entry has to
            // exist and be a count, or the engine would read some other argument as a number.
            if (b & rt::WIDTH_FROM_COUNT) {
                ASSERT_LT(width, n_entries) << s;
                ASSERT_TRUE(entries[width].is_count) << s;
            }
            if (b & rt::PRECISION_FROM_COUNT) {
                ASSERT_LT(precision, n_entries) << s;
                ASSERT_TRUE(entries[precision].is_count) << s;
            }
            // Values are stored ahead of counts, so an index below n_values is enough to stay
            // clear of the count entries.
            ASSERT_LT(index, e.n_values) << s;
            ASSERT_FALSE(entries[index].is_count) << s;
            // A marker without an index uses the entry after the previous one, which is why a
            // string like "{}{}" needs no index bytes.
            ++index;
        }
        ASSERT_EQ(markers, e.n_placeholders) << s;
    }
    // Guards the test itself: if the encoder began to refuse nearly everything, the loop would
    // pass without checking much.
    EXPECT_GT(accepted, 1000);
}

// Hand-built templates exercise what the encoder never emits.
TEST(Write, ExplicitIndexResetsTheRunningIndex) {
    // The entries keep the addresses of these two variables, so both have to stay alive until the
    // message has been formatted.
    int zero = 0, one = 1;
    rt::Argument entries[2] = {
        rt::Argument::from_value(&zero, rt::fn_for<rt::Trait::Display, int>()),
        rt::Argument::from_value(&one, rt::fn_for<rt::Trait::Display, int>()),
    };
    // index 1, index 0, then a plain marker: entries 1, 0, 1.
    const uint8_t tmpl[] = {0xC8, 0x01, 0x00, 0xC8, 0x00, 0x00, 0xC0, 0x00};
    // The first marker sets the index to 1 and prints "1". The second sets it back to 0 and prints
    // "0", after which the running index is 1, so the plain marker prints "1" again.
    EXPECT_EQ(fmt(zf::Arguments::from_template(tmpl, entries)), "101");
    const uint8_t empty[] = {0x00};
    EXPECT_EQ(fmt(zf::Arguments::from_template(empty, entries)), "");
    // A long literal, then a marker with only a width (options default).
    const uint8_t lng[] = {0x80, 0x03, 0x00, 'a', 'b', 'c', 0xC8, 0x00, 0x00, 0x00};
    // 03 00 is the length of "abc". The 0xC8 marker then carries index 0 and prints the first
    // entry.
    EXPECT_EQ(fmt(zf::Arguments::from_template(lng, entries)), "abc0");
}

TEST(Write, StopsAtTheFirstError) {
    StringOut out;
    // "ab" and "12" use up the four characters, so the write of "cd" is the one that fails. 34
    // must not be formatted after that.
    out.budget = 4;
    EXPECT_TRUE(zf::write(out, format_args<"ab{}cd{}">(12, 34)).is_err());
    EXPECT_EQ(out.s, "ab12");
    EXPECT_EQ(out.str_calls, 3);  // "cd" was refused; nothing after it
}

enum class Kind { Pad, Integral };
struct PadCase {
    std::string got, want;
};

// A Display that writes its text through pad_integral, to compare the defaults.
struct Digits {
    Str s;
};
// `true` says the value is not negative and the empty string is the prefix, so pad_integral sees a
// bare run of digits.
zf::Result fmt_display(const Digits& d, zf::Formatter& f) { return f.pad_integral(true, "", d.s); }

TEST(Padding, TextAndNumbers) {
    // Text aligns left by default and numbers right, which the first two rows show with the same
    // characters. A precision cuts text before the width is applied: "abcdef" with width 5 and
    // precision 2 becomes "ab" behind three spaces. Centring "ab" in width 5 puts the odd space on
    // the right.
    const PadCase cases[] = {
        {fmt(format_args<"{:5}|">("ab")), "ab   |"},
        {fmt(format_args<"{:5}|">(Digits{"ab"})), "   ab|"},
        {fmt(format_args<"{:^6}|">("ab")), "  ab  |"},
        {fmt(format_args<"{:^5}|">("ab")), " ab  |"},
        {fmt(format_args<"{:>5}|">("ab")), "   ab|"},
        {fmt(format_args<"{:<5}|">(Digits{"ab"})), "ab   |"},
        {fmt(format_args<"{:1}|">("abc")), "abc|"},
        {fmt(format_args<"{:.2}|">("h\xC3\xA9llo")), "h\xC3\xA9|"},
        {fmt(format_args<"{:.0}|">("hello")), "|"},
        {fmt(format_args<"{:.9}|">("hello")), "hello|"},
        {fmt(format_args<"{:6.2}|">("h\xC3\xA9llo")), "h\xC3\xA9    |"},
        // Width counts characters, not bytes, including past 32 bytes.
        {fmt(format_args<"{:>6}|">("h\xC3\xA9llo")), " h\xC3\xA9llo|"},
        {fmt(format_args<"{:>36}|">("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9")),
         std::string(18, ' ') +
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9|"},
        {fmt(format_args<"{:06}">(-42)), "-00042"},
        {fmt(format_args<"{:05}">(-42)), "-0042"},
        {fmt(format_args<"{:+}">(42)), "+42"},
        {fmt(format_args<"{:#06x}">(42)), "0x002a"},
        // The zero flag overrides fill and alignment.
        {fmt(format_args<"{:*<06}">(-42)), "-00042"},
        {fmt(format_args<"{:*^7}">(-42)), "**-42**"},
        {fmt(format_args<"{:→^7}">("ab")), "→→ab→→→"},
        // Width and precision from arguments, and ".*" taking two.
        {fmt(format_args<"{:>1$}|">("ab", 4)), "  ab|"},
        {fmt(format_args<"{:.*}|">(3, "abcdef")), "abc|"},
        {fmt(format_args<"{0:>1$.2$}|">("abcdef", 5, 2)), "   ab|"},
        {fmt(format_args<".{:0<1$}">(7, 3)), ".700"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The arrow takes three bytes in UTF-8 but is one fill character. Width 4 leaves two places, so
// two write_char calls are expected, not six bytes' worth.
TEST(Padding, FillIsOneCharacterWrittenByWriteChar) {
    StringOut out;
    ASSERT_TRUE(zf::write(out, format_args<"{:→>4}">("ab")).is_ok());
    EXPECT_EQ(out.s, "→→ab");
    EXPECT_EQ(out.char_calls, 2);
}

TEST(Padding, ZeroPaddingRestoresTheOptions) {
    // A Display that pads twice: the second call must see the caller's options.
    struct Local {
        // Passes on a failure of the first call at once, so the second number is not written after
        // an error.
        static zf::Result run(const void*, zf::Formatter& f) {
            if (f.pad_integral(false, "", "1").is_err()) return zf::ERR;
            return f.pad_integral(true, "", "2");
        }
    };
    StringOut out;
    zf::Formatter f = zf::Formatter::new_(out);
    // The formatter is built by hand, so the flags a template would have set are added here.
    // WIDTH_GIVEN has to accompany the width to make it count.
    f.options.flags |= rt::ZERO_PAD | rt::WIDTH_GIVEN;
    f.options.width = 4;
    // A copy to compare with afterwards. Zero padding needs its own fill and alignment for a
    // while, and they must not leak into the next call.
    zf::FormattingOptions before = f.options;
    ASSERT_TRUE(Local::run(nullptr, f).is_ok());
    // "-001" comes from the first call and "0002" from the second. Had the options not been
    // restored, the second number could lose its zeros.
    EXPECT_EQ(out.s, "-0010002");
    EXPECT_EQ(f.options, before);
}

TEST(Display, PointersCharsBoolsErrors) {
    const char buffer[16] = "ab";  // text up to the first NUL, not the whole array
    const void* null = nullptr;
    const void* p = reinterpret_cast<const void*>(uintptr_t{0x1234});
    // The alternate flag pads a pointer to full size, two hex digits per byte after "0x". An
    // explicit width wins over that: "{:#10p}" gives ten characters in all. A precision of 0
    // removes even a single char, leaving just the padding. Debug of Error ignores its width,
    // while its Display honours a precision.
    const PadCase cases[] = {
        {fmt(format_args<"{:p}">(null)), "0x0"},
        {fmt(format_args<"{:#p}">(null)), "0x" + std::string(2 * sizeof(void*), '0')},
        {fmt(format_args<"{:p}">(p)), "0x1234"},
        {fmt(format_args<"{:#p}">(p)), "0x" + std::string(2 * sizeof(void*) - 4, '0') + "1234"},
        {fmt(format_args<"{:?}">(p)), "0x1234"},
        {fmt(format_args<"{:#10p}">(p)), "0x00001234"},
        {fmt(format_args<"{:>8p}">(p)), "  0x1234"},
        {fmt(format_args<"{}|">(buffer)), "ab|"},
        // Literals and character arrays are text in both forms; C text goes
        // through `Str`.
        {fmt(format_args<"{} {:?}">("li\"t", buffer)), "li\"t \"ab\""},
        {fmt(format_args<"{:?}">(zelk::Str::from_cstr(static_cast<const char*>(buffer)))),
         "\"ab\""},
        {fmt(format_args<"{}">(U'x')), "x"},
        {fmt(format_args<"{:>3}">(U'x')), "  x"},
        {fmt(format_args<"{:>3.0}">(U'x')), "   "},
        {fmt(format_args<"{:<3}|">(U'\u2192')), "\u2192  |"},
        {fmt(format_args<"{}">(U'\U0001F600')), "\U0001F600"},
        {fmt(format_args<"{} {:?}">(true, false)), "true false"},
        {fmt(format_args<"{:>6}">(true)), "  true"},
        {fmt(format_args<"{}">(zf::Error{})), "an error occurred when formatting an argument"},
        {fmt(format_args<"{:?}">(zf::Error{})), "Error"},
        {fmt(format_args<"{:>7?}">(zf::Error{})), "Error"},
        {fmt(format_args<"{:.8}">(zf::Error{})), "an error"},
        {fmt(format_args<"{:?}">(zelk::core::any::TypeId{0x1234})),
         "TypeId(0x00000000000000000000000000001234)"},
        {fmt(format_args<"{:?}">(zelk::core::any::AnyRef{})), "Any { .. }"},
        // A nested message ignores the outer options.
        {fmt(format_args<"[{:>10}]">(format_args<"{}-{}">(1, 2))), "[1-2]"},
        {fmt(format_args<"{:?}">(format_args<"{:>3}">(1))), "  1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A char with no options skips the padding path and is handed over as a character, so the output
// sees one write_char and no string write.
TEST(Display, CharWithoutWidthGoesStraightToWriteChar) {
    StringOut out;
    ASSERT_TRUE(zf::write(out, format_args<"{}">(U'\u00E9')).is_ok());
    EXPECT_EQ(out.char_calls, 1);
    EXPECT_EQ(out.str_calls, 0);
}

TEST(FormattedParts, PaddingOfSignAndParts) {
    namespace nf = zelk::core::num::fmt;
    // The parts mix the three kinds: text, runs of zeros and a decimal number. Seventy zeros make
    // a longer run than the 64 bytes that padding writes at a time, and a run of zero length must
    // print nothing.
    const nf::Part parts[] = {nf::Part::copy("1."), nf::Part::zero(70), nf::Part::number(123),
                              nf::Part::zero(0), nf::Part::copy("e5")};
    const nf::Part small[] = {nf::Part::number(0), nf::Part::copy("x")};
    struct Case {
        uint32_t flags;
        uint16_t width;
        Str sign;
        const nf::Part* parts;
        size_t n;
        std::string want;
    };
    const uint32_t W = rt::WIDTH_GIVEN;
    // `small` prints as "0x", three characters with its sign, so width 6 leaves three places.
    // Plain padding goes before the sign, zero padding after it. Clearing the alignment bits
    // selects the left, which puts the spaces at the end.
    const Case cases[] = {
        {rt::DEFAULT_OPTIONS, 0, "-", parts, 5, "-1." + std::string(70, '0') + "123e5"},
        {rt::DEFAULT_OPTIONS | W, 6, "-", small, 2, "   -0x"},
        {(rt::DEFAULT_OPTIONS & ~rt::ALIGN_MASK) | W, 6, "-", small, 2, "-0x   "},
        {rt::DEFAULT_OPTIONS | W | rt::ZERO_PAD, 6, "-", small, 2, "-0000x"},
        {rt::DEFAULT_OPTIONS | W | rt::ZERO_PAD, 6, "+", small, 2, "+0000x"},
        {rt::DEFAULT_OPTIONS | W, 2, "", small, 2, "0x"},
    };
    for (const auto& c : cases) {
        StringOut out;
        zf::Formatter f = zf::Formatter::new_(out);
        f.options.flags = c.flags;
        f.options.width = c.width;
        zf::FormattingOptions before = f.options;
        // The Formatted value holds the sign and a pointer with a count, so the parts arrays must
        // outlive the call.
        ASSERT_TRUE(f.pad_formatted_parts(nf::Formatted{c.sign, {c.parts, c.n}}).is_ok());
        EXPECT_EQ(out.s, c.want);
        EXPECT_EQ(f.options, before);
    }
}

}  // namespace
