// The demangler: the two schemes' forms, names built by a small encoder, and
// every truncation and single-byte change of valid names.
#include "backtrace/src/demangle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/format_to_string.hpp"

namespace {

namespace dm = zelk::backtrace::demangle;
namespace zf = zelk::core::fmt;

// Both strings are empty when accepted is false, so accepted has to be looked at first.
struct Forms {
    bool accepted;
    std::string full;
    std::string alt;
};

// Parses once and formats the result twice: "{}" gives the full form with hashes and crate
// disambiguators, "{:#}" the short form without them. The name goes in as pointer and length, so
// its bytes need not be valid UTF-8.
Forms demangle(const std::string& name) {
    auto d = dm::try_demangle_bytes({reinterpret_cast<const zelk::u8*>(name.data()), name.size()});
    if (d.is_none()) return {false, "", ""};
    return {true, zelk_test::format(zf::format_args<"{}">(*d)),
            zelk_test::format(zf::format_args<"{:#}">(*d))};
}

// When full is null, alt is not read.
struct Case {
    const char* name;
    const char* full;  // nullptr: not accepted
    const char* alt;
};

void check(const Case& c) {
    Forms f = demangle(c.name);
    if (c.full == nullptr) {
        EXPECT_FALSE(f.accepted) << c.name << " gave " << f.full;
        return;
    }
    // ASSERT_TRUE returns from this helper alone, so the caller's loop still goes on to the next
    // case.
    ASSERT_TRUE(f.accepted) << c.name;
    EXPECT_EQ(f.full, c.full) << c.name;
    EXPECT_EQ(f.alt, c.alt) << c.name;
}

// The number in brackets is the crate disambiguator in hex. For s1234_ the base-62 digits give
// 1*238328 + 2*3844 + 3*62 + 4 = 246206; the closing underscore form adds one and the s adds
// another, giving 246208 = 0x3c1c0. In the same way X is digit 59, so sX_ is 61 = 0x3d.
TEST(Demangle, ReferenceExamples) {
    // A legacy hash is an h with exactly 16 hex digits, 17 bytes in all; with 15 digits it is an
    // ordinary path part and stays in the short form. Back references count from the byte after
    // _R: B2_ means offset 3, which in the Type::new name is the C that starts the crate.
    const Case cases[] = {
        {"_ZN4core3fmt5write17h0123456789abcdefE", "core::fmt::write::h0123456789abcdef",
         "core::fmt::write"},
        {"_ZN58_$LT$alloc..string..String$u20$as$u20$core..fmt..Write$GT$9write_"
         "str17h0123456789abcdefE",
         "<alloc::string::String as core::fmt::Write>::write_str::h0123456789abcdef",
         "<alloc::string::String as core::fmt::Write>::write_str"},
        {"_ZN3foo3barE.llvm.4567", "foo::bar", "foo::bar"},
        {"_ZN3foo16h0123456789abcdeE", "foo::h0123456789abcde", "foo::h0123456789abcde"},
        {"_ZN3foo3bar", nullptr, nullptr},
        {"_RNvCs1234_5mypkg3foo", "mypkg[3c1c0]::foo", "mypkg::foo"},
        {"_RNvNtCs1234_5mypkg5inner3bar", "mypkg[3c1c0]::inner::bar", "mypkg::inner::bar"},
        {"_RINvCsX_5mypkg3fooNtCsY_5other4TypeE", "mypkg[3d]::foo::<other[3e]::Type>",
         "mypkg::foo::<other::Type>"},
        {"_RNCNvCsX_5mypkg4main0", "mypkg[3d]::main::{closure#0}", "mypkg::main::{closure#0}"},
        {"_RNCNvCsX_5mypkg4mains_0", "mypkg[3d]::main::{closure#1}", "mypkg::main::{closure#1}"},
        {"_RNvMCsX_5mypkgNtB2_4Type3new", "<mypkg[3d]::Type>::new", "<mypkg::Type>::new"},
        {"_RNvXCsX_5mypkgNtB2_4TypeNtNtCsY_4core3fmt7Display3fmt",
         "<mypkg[3d]::Type as core[3e]::fmt::Display>::fmt",
         "<mypkg::Type as core::fmt::Display>::fmt"},
        {"_RINvCsX_5mypkg3fooRShE", "mypkg[3d]::foo::<&[u8]>", "mypkg::foo::<&[u8]>"},
        {"_RINvCsX_5mypkg3fooTlmEE", "mypkg[3d]::foo::<(i32, u32)>", "mypkg::foo::<(i32, u32)>"},
        {"_RINvCsX_5mypkg3fooKj5_E", "mypkg[3d]::foo::<5>", "mypkg::foo::<5>"},
        {"_RNvCsX_5mypkg3foo.llvm.123", "mypkg[3d]::foo", "mypkg::foo"},
        {"_R1NvCsX_5mypkg3foo", nullptr, nullptr},
    };
    for (const Case& c : cases) check(c);
}

// Lengths count the escaped text, not what it prints: $SP$$BP$$RF$ is 12 bytes for three
// characters. Two dots become "::" from the left, so "a...b" leaves one dot before b. An
// underscore ahead of a $ is dropped, while the one in "_bar" is part of the name.
TEST(Demangle, LegacyEscapesAndShapes) {
    const Case cases[] = {
        {"ZN3foo3barE", "foo::bar", "foo::bar"},
        {"__ZN3foo3barE", "foo::bar", "foo::bar"},
        {"_ZN3foo3barE.cold.1", "foo::bar", "foo::bar"},
        {"_ZN12$SP$$BP$$RF$E", "@*&", "@*&"},
        {"_ZN19$LT$$GT$$LP$$RP$$C$E", "<>(),", "<>(),"},
        {"_ZN45$u27$$u5b$$u5d$$u7b$$u7d$$u7e$$u3b$$u2b$$u22$E", "'[]{}~;+\"", "'[]{}~;+\""},
        {"_ZN8$u1f980$E", "\xF0\x9F\xA6\x80", "\xF0\x9F\xA6\x80"},
        {"_ZN5a...bE", "a::.b", "a::.b"},
        {"_ZN3foo5_$LT$E", "foo::<", "foo::<"},
        {"_ZN3foo4_barE", "foo::_bar", "foo::_bar"},
        // A hash with no path before it is the name itself.
        {"_ZN17h0123456789abcdefE", "h0123456789abcdef", "h0123456789abcdef"},
        // Uppercase hex digits do not make a hash.
        {"_ZN3foo17h0123456789ABCDEFE", "foo::h0123456789ABCDEF", "foo::h0123456789ABCDEF"},
        {"_ZN3foo17h0123456789abcdefE3barE", nullptr, nullptr},  // bytes after E
        {"_ZN3fooEx", nullptr, nullptr},
        {"_ZNE", nullptr, nullptr},
        {"_ZN03fooE", nullptr, nullptr},       // leading zero
        {"_ZN4fooE", nullptr, nullptr},        // length past the end
        {"_ZN4$XX$E", nullptr, nullptr},       // unknown escape
        {"_ZN4$SP.E", nullptr, nullptr},       // unclosed escape
        {"_ZN5$u41$E", "A", "A"},              //
        {"_ZN6$u041$E", nullptr, nullptr},     // leading zero in $u
        {"_ZN5$u4A$E", nullptr, nullptr},      // uppercase in $u
        {"_ZN7$ud800$E", nullptr, nullptr},    // surrogate
        {"_ZN9$u110000$E", nullptr, nullptr},  // above the last scalar value
        {"_ZN2\xC3\xA9"
         "E",
         nullptr, nullptr},             // non-ASCII byte
        {"_Z3foov", nullptr, nullptr},  // a C++ name
        {"main", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) check(c);
}

TEST(Demangle, NotUtf8IsNotAccepted) {
    // The length 3 counts the bad byte correctly, so the encoding is the one thing wrong with the
    // name. The literal is split because a following E would otherwise be read as part of the hex
    // escape.
    EXPECT_FALSE(demangle("_ZN3fo\xFF"
                          "E")
                     .accepted);
    EXPECT_FALSE(demangle("_RNvC3fo\xFF"
                          "3bar")
                     .accepted);
}

// A small v0 encoder: each node carries its mangled text and both forms.
struct Node {
    // m leaves out the _R prefix. The nodes built here hold no back references, so their text can
    // be joined in any position without offsets going wrong.
    std::string m, full, alt;
};

// Zero is a bare underscore, and other values are written as v - 1 in base 62 before it: 1 gives
// "0_", 62 gives "Z_" and 63 gives "10_". Lowercase digits come before uppercase ones.
std::string b62(unsigned long long v) {
    if (v == 0) return "_";
    v -= 1;
    const char* d = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s;
    do {
        // Division yields the lowest digit first, so new digits go in at the front.
        s.insert(s.begin(), d[v % 62]);
        v /= 62;
    } while (v != 0);
    return s + "_";
}
// Zero is left out altogether, which shifts the rest by one more: 1 gives "s_", 2 gives "s0_" and
// 0x3c1c0 gives "s1234_".
std::string dis(unsigned long long v) { return v == 0 ? "" : "s" + b62(v - 1); }
std::string ident(const std::string& s) {
    // A name that starts with a digit would run into its own length: "9lives" must become
    // "6_9lives", as "69lives" would read as length 69. A leading underscore needs the separator
    // too, or it would be taken for one. The length does not count the separator.
    bool sep = !s.empty() && ((s[0] >= '0' && s[0] <= '9') || s[0] == '_');
    return std::to_string(s.size()) + (sep ? "_" : "") + s;
}
// Lowercase without leading zeros, as the demangler prints disambiguators. The largest value takes
// 16 digits and a terminator, well within the buffer.
std::string hex(unsigned long long v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%llx", v);
    return buf;
}

// A zero disambiguator is absent from the mangled text but still shows as "[0]" in the full form.
Node crate(const std::string& name, unsigned long long d) {
    return {"C" + dis(d) + ident(name), name + "[" + hex(d) + "]", name};
}
// The namespace letter decides how the part prints. A lowercase one gives a plain "::name", and
// its disambiguator stays in the mangled text without being printed. Other letters print in braces
// with the number, in both forms.
Node nested(char ns, const Node& parent, const std::string& name, unsigned long long d = 0) {
    Node n{std::string("N") + ns + parent.m + dis(d) + ident(name), parent.full, parent.alt};
    std::string tail;
    if (ns >= 'a' && ns <= 'z') {
        tail = "::" + name;
    } else {
        std::string kind = ns == 'C' ? "closure" : ns == 'S' ? "shim" : std::string(1, ns);
        // Disambiguator 3 with an empty name gives "::{closure#3}", and the name "helper" with 0
        // gives "::{closure:helper#0}". A letter with no word of its own stands for itself, as in
        // "::{Z#2}".
        tail = "::{" + kind + (name.empty() ? "" : ":" + name) + "#" + std::to_string(d) + "}";
    }
    n.full += tail;
    n.alt += tail;
    return n;
}
Node basic(char c, const char* text) { return {std::string(1, c), text, text}; }
// in_value changes the printed text but not the mangled one: the demangler must work out from the
// position whether the path is a value, printed with "::<", or a type, printed with "<". The
// caller therefore has to pass the value that fits where the node will be used.
Node generic(const Node& path, const std::vector<Node>& args, bool in_value) {
    Node n{"I" + path.m, path.full + (in_value ? "::<" : "<"), path.alt + (in_value ? "::<" : "<")};
    for (size_t i = 0; i < args.size(); ++i) {
        // Arguments follow one another in the mangled text with no separator, since each one's end
        // is known from its own encoding; the commas exist in the printed forms alone.
        n.m += args[i].m;
        n.full += (i ? ", " : "") + args[i].full;
        n.alt += (i ? ", " : "") + args[i].alt;
    }
    n.m += "E";
    n.full += ">";
    n.alt += ">";
    return n;
}
// The tag goes in front of the mangled text while before and after surround both printed forms, so
// a slice is "S" with "[" and "]".
Node wrap(const std::string& tag, const std::string& before, const Node& inner,
          const std::string& after = "") {
    return {tag + inner.m, before + inner.full + after, before + inner.alt + after};
}

// Adds the prefix that nodes leave out and compares both printed forms with the ones built
// alongside the mangled text.
void check_node(const Node& n) {
    Forms f = demangle("_R" + n.m);
    ASSERT_TRUE(f.accepted) << n.m;
    EXPECT_EQ(f.full, n.full) << n.m;
    EXPECT_EQ(f.alt, n.alt) << n.m;
}

TEST(Demangle, EncodedV0Names) {
    Node pkg = crate("mypkg", 0x3c1c0);
    Node core = crate("core", 7);
    Node vec = nested('t', crate("alloc", 1), "Vec");
    Node u8t = basic('h', "u8");
    Node i32t = basic('l', "i32");
    // Array lengths are hex, so "Ahj10_" is 16 elements. A one-element tuple keeps its comma,
    // "(u8,)", to differ from a parenthesised type. The hand-written M and X nodes place the impl
    // path pkg.m before the type, and it must be missing from the output; a Y node has no impl
    // path at all.
    std::vector<Node> names = {
        nested('v', pkg, "foo"),
        nested('v', nested('t', pkg, "inner"), "_private"),
        nested('v', pkg, "9lives"),
        nested('C', nested('v', pkg, "main"), "", 3),
        nested('C', nested('v', pkg, "main"), "helper", 0),
        nested('S', nested('v', pkg, "f"), "vtable", 1),
        nested('Z', nested('v', pkg, "f"), "", 2),
        crate("nodis", 0),
        generic(nested('v', pkg, "id"), {generic(vec, {u8t}, false)}, true),
        generic(nested('v', pkg, "pair"), {i32t, basic('b', "bool"), basic('e', "str")}, true),
        generic(nested('v', pkg, "g"),
                {{"Ahj10_", "[u8; 16]", "[u8; 16]"},
                 wrap("S", "[", i32t, "]"),
                 wrap("P", "*const ", u8t),
                 wrap("O", "*mut ", u8t),
                 wrap("Q", "&mut ", u8t)},
                true),
        generic(nested('v', pkg, "t"),
                {{"TE", "()", "()"},
                 {"ThE", "(u8,)", "(u8,)"},
                 {"TzuvpE", "(!, (), ..., _)", "(!, (), ..., _)"}},
                true),
        // Impls: the impl path is not printed.
        nested('v', {"M" + dis(2) + pkg.m + vec.m, "<" + vec.full + ">", "<" + vec.alt + ">"},
               "new"),
        nested('v',
               {"X" + pkg.m + u8t.m + nested('t', core, "Clone").m,
                "<u8 as " + nested('t', core, "Clone").full + ">",
                "<u8 as " + nested('t', core, "Clone").alt + ">"},
               "clone"),
        nested('v',
               {"Y" + vec.m + nested('t', core, "Default").m,
                "<" + vec.full + " as " + nested('t', core, "Default").full + ">",
                "<" + vec.alt + " as " + nested('t', core, "Default").alt + ">"},
               "default"),
        // The instantiating package follows the path and is not printed.
        {nested('v', pkg, "f").m + core.m, nested('v', pkg, "f").full, nested('v', pkg, "f").alt},
    };
    for (const Node& n : names) check_node(n);
}

// Constants are a type letter, an optional n for minus, hex digits and an underscore: "xnff_" is
// -255. No digits means zero, and a minus before zero is not printed. The 32 f digits give 2^128 -
// 1, so the value must be printed in decimal beyond 64 bits.
TEST(Demangle, V0TypesConstantsAndLifetimes) {
    // Lifetimes count outwards from the innermost binder. G0_ introduces two, so L1_ is index 2
    // and prints 'a, while L0_ is index 1 and prints 'b; L_ is the erased one, hidden after "&".
    // In "RShB7_" the reference means offset 8, where the R stands. For Punycode the last
    // underscore divides plain letters from encoded ones, so "nave_fn_pza" keeps the underscore in
    // "nave_fn"; without the u the whole text is taken literally.
    const Case cases[] = {
        // Constants: signed, negative, bool, char, placeholder.
        {"_RINvC1f1gKxnff_E", "f[0]::g::<-255>", "f::g::<-255>"},
        {"_RINvC1f1gKa7f_Kan_E", "f[0]::g::<127, 0>", "f::g::<127, 0>"},
        {"_RINvC1f1gKb1_Kb0_E", "f[0]::g::<true, false>", "f::g::<true, false>"},
        {"_RINvC1f1gKc61_Kc27_Kca_E", "f[0]::g::<'a', '\\'', '\\n'>", "f::g::<'a', '\\'', '\\n'>"},
        {"_RINvC1f1gKpKj_E", "f[0]::g::<_, 0>", "f::g::<_, 0>"},
        {"_RINvC1f1gKoffffffffffffffffffffffffffffffff_E",
         "f[0]::g::<340282366920938463463374607431768211455>",
         "f::g::<340282366920938463463374607431768211455>"},
        {"_RINvC1f1gKh100_E", nullptr, nullptr},   // above u8
        {"_RINvC1f1gKhn1_E", nullptr, nullptr},    // negative unsigned
        {"_RINvC1f1gKb2_E", nullptr, nullptr},     // bool 2
        {"_RINvC1f1gKcd800_E", nullptr, nullptr},  // surrogate char
        {"_RINvC1f1gKe1_E", nullptr, nullptr},     // str constant
        {"_RINvC1f1gKjG_E", nullptr, nullptr},     // not a hex digit
        // Function pointers with a binder, unsafe, an ABI and a return type.
        {"_RINvC1f1gFG_RL0_hEuE", "f[0]::g::<for<'a> fn(&'a u8)>", "f::g::<for<'a> fn(&'a u8)>"},
        {"_RINvC1f1gFUKCEuE", "f[0]::g::<unsafe extern \"C\" fn()>",
         "f::g::<unsafe extern \"C\" fn()>"},
        {"_RINvC1f1gFK7sys_v64lEmE", "f[0]::g::<extern \"sys-v64\" fn(i32) -> u32>",
         "f::g::<extern \"sys-v64\" fn(i32) -> u32>"},
        {"_RINvC1f1gFG0_RL1_hRL0_hEuE", "f[0]::g::<for<'a, 'b> fn(&'a u8, &'b u8)>",
         "f::g::<for<'a, 'b> fn(&'a u8, &'b u8)>"},
        // A lifetime that no binder introduced.
        {"_RINvC1f1gRL0_hE", nullptr, nullptr},
        {"_RINvC1f1gL_E", "f[0]::g::<'_>", "f::g::<'_>"},
        {"_RINvC1f1gRL_hE", "f[0]::g::<&u8>", "f::g::<&u8>"},
        // dyn with an associated-type binding and a lifetime.
        {"_RINvC1f1gDNtC1c4Iterp4Itemh"
         "NtC1c4SendEL_E",
         "f[0]::g::<dyn c[0]::Iter<Item = u8> + c[0]::Send>",
         "f::g::<dyn c::Iter<Item = u8> + c::Send>"},
        {"_RINvC1f1gDG_NtC1c2TrEL_E", "f[0]::g::<dyn for<'a> c[0]::Tr>",
         "f::g::<dyn for<'a> c::Tr>"},
        {"_RINvC1f1gFG_DNtC1c2TrEL0_EuE", "f[0]::g::<for<'a> fn(dyn c[0]::Tr + 'a)>",
         "f::g::<for<'a> fn(dyn c::Tr + 'a)>"},
        // The lifetime of a dyn type is outside its own binder.
        {"_RINvC1f1gDG_NtC1c2TrEL0_E", nullptr, nullptr},
        {"_RINvC1f1gDINtC1c2TrEp1AhEL_E", "f[0]::g::<dyn c[0]::Tr<A = u8>>",
         "f::g::<dyn c::Tr<A = u8>>"},
        {"_RINvC1f1gDINtC1c2TrlEp1Ah"
         "EL_E",
         "f[0]::g::<dyn c[0]::Tr<i32, A = u8>>", "f::g::<dyn c::Tr<i32, A = u8>>"},
        // Backrefs to a type and to a constant.
        {"_RINvC1f1gRShB7_E", "f[0]::g::<&[u8], &[u8]>", "f::g::<&[u8], &[u8]>"},
        {"_RINvC1f1gAhj4_AhB9_E", "f[0]::g::<[u8; 4], [u8; 4]>", "f::g::<[u8; 4], [u8; 4]>"},
        // Backrefs must point before themselves.
        {"_RNvB_1f", nullptr, nullptr},
        {"_RNvC1fB0_", nullptr, nullptr},
        // Punycode identifiers.
        {"_RNvC1f10mnchen_3ya", "f[0]::mnchen_3ya", "f::mnchen_3ya"},
        {"_RNvC1fu10mnchen_3ya",
         "f[0]::m\xC3\xBC"
         "nchen",
         "f::m\xC3\xBC"
         "nchen"},
        {"_RNvC1fu3tda", "f[0]::\xC3\xBC", "f::\xC3\xBC"},
        {"_RNvC1fu9b1agh1afp", "f[0]::\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "f::\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"_RNvC1fu10wgv71a119e", "f[0]::\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "f::\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"_RNvC1fu11nave_fn_pza", "f[0]::na\xC3\xAFve_fn", "f::na\xC3\xAFve_fn"},
        {"_RNvC1fu4zs9h", "f[0]::\xF0\x9F\xA6\x80", "f::\xF0\x9F\xA6\x80"},
        {"_RNvC1fu3t!a", nullptr, nullptr},
        {"_RNvC1fu0", nullptr, nullptr},
        // Leftovers, versions, truncation.
        {"_RNvC1f1gx", nullptr, nullptr},
        {"_R0NvC1f1g", nullptr, nullptr},
        {"_RNvC1f1", nullptr, nullptr},
        {"_R", nullptr, nullptr},
        {"_RNvC1f01g", nullptr, nullptr},  // decimal with a leading zero
    };
    for (const Case& c : cases) check(c);
}

TEST(Demangle, LimitsRefuseHostileNames) {
    // 600 nested references: deeper than the nesting limit.
    std::string deep = "_RINvC1f1g" + std::string(600, 'R') + "hE";
    EXPECT_FALSE(demangle(deep).accepted);
    // The same shape with fewer levels is accepted, which shows that the depth, not the form of
    // the name, caused the refusal above.
    std::string ok = "_RINvC1f1g" + std::string(400, 'R') + "hE";
    EXPECT_TRUE(demangle(ok).accepted);

    // Each tuple repeats the previous one twice through backrefs: the output
    // doubles per level, far past the length limit after 40 levels.
    std::string m = "INvC1f1g";
    // Holds the offset of each tuple in m. As m has no _R prefix, these are the very offsets that
    // back references count from; the first tuple starts at 8.
    std::vector<size_t> at;
    at.push_back(m.size());
    m += "ThhE";
    for (int level = 0; level < 40; ++level) {
        // The start must be noted before the text is appended, and stored afterwards, because both
        // references still need at.back() to be the previous tuple. Level 0 starts at 12 and
        // refers to 8, giving "TB7_B7_E".
        size_t here = m.size();
        m += "T" + ("B" + b62(at.back())) + ("B" + b62(at.back())) + "E";
        at.push_back(here);
    }
    // Closes the argument list opened by the leading I. The name grows by a few bytes per level,
    // yet the last tuple would print u8 2^41 times, so the demangler has to stop on output length
    // and not on input size.
    m += "E";
    EXPECT_FALSE(demangle("_R" + m).accepted);
}

// Cuts and single-byte changes of valid names: any answer is fine, as long as
// it comes back bounded and the two forms are consistent.
TEST(Demangle, TruncationsAndSingleByteChangesAreSafe) {
    const std::vector<std::string> names = {
        "_ZN58_$LT$alloc..string..String$u20$as$u20$core..fmt..Write$GT$9write_"
        "str17h0123456789abcdefE",
        "_RNvXCsX_5mypkgNtB2_4TypeNtNtCsY_4core3fmt7Display3fmt",
        "_RINvC1f1gDINtC1c4IterEp4ItemhNtC1c4SendEL_E",
        "_RINvC1f1gFG0_RL1_hRL0_hEuE",
        "_RNvC1fu11nave_fn_pza",
        "_RINvC1f1gKc61_Kxnff_AhB9_E",
    };
    // Holds digits, tag letters and the punctuation of both schemes, so that many changes turn one
    // valid construct into another instead of failing at once. The loop below stops at the
    // terminator, so a zero byte is not tried.
    const char alphabet[] = "_0123456789aABCDEFGIKLMNOPQRSTUXYZbcdehjlmnopstuvxyz$.";
    size_t accepted = 0;
    for (const std::string& name : names) {
        std::vector<std::string> variants;
        // The bound is inclusive: the first cut is the empty string and the last is the whole
        // name.
        for (size_t n = 0; n <= name.size(); ++n) variants.push_back(name.substr(0, n));
        for (size_t i = 0; i < name.size(); ++i) {
            for (const char* c = alphabet; *c != 0; ++c) {
                // Starting from a fresh copy keeps the change to one byte. When the new byte
                // equals the old one, the variant is the valid name again.
                std::string v = name;
                v[i] = *c;
                variants.push_back(v);
            }
        }
        for (const std::string& v : variants) {
            Forms f = demangle(v);
            if (!f.accepted) continue;
            ++accepted;
            // The short form just leaves out hashes and crate disambiguators, so it can never be
            // longer than the full one.
            EXPECT_LE(f.alt.size(), f.full.size()) << v;
            EXPECT_LE(f.full.size(), dm::MAX_OUTPUT) << v;
        }
    }
    // Refused variants skip the checks above, so without this count a demangler that refused
    // everything would pass. The uncut names alone should make it positive.
    EXPECT_GT(accepted, 0u);
}

}  // namespace
