// The component parser from both ends and the path operations built on it,
// against one table of paths; then building, comparison, normalisation,
// making absolute and the text forms.
#include "std/src/path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/format_to_string.hpp"
#include "std/ffi/os_bytes.hpp"
#include "support/panic.hpp"

namespace {

namespace zp = zelk::std::path;
using zelk::Slice;
using zelk::u8;
using zelk::core::fmt::format_args;
using zelk_test::format;
using zp::Component;
using zp::Path;
using zp::PathBuf;

using Opt = std::optional<std::string>;
const Opt none = std::nullopt;

using zelk_test::str;
std::string str(const Path& p) { return str(p.as_os_str()); }
std::string str(const PathBuf& p) { return str(p.as_os_str()); }
// A view of the caller's bytes, which must outlive it.
Path path(const char* s, size_t n) { return Path(zelk_test::os(s, n)); }
// Passes the size along, so a NUL inside the string stays part of the path. A temporary string
// lives just to the end of the full expression, which is enough for a one-line check but not for a
// stored Path.
Path path(const std::string& s) { return path(s.data(), s.size()); }
// strlen stops at the first NUL, so a path with an embedded NUL needs the overload that takes a
// length.
Path path(const char* literal) { return path(literal, strlen(literal)); }
// Maps the library's option to std::optional so that a missing value and an empty text stay
// different in comparisons and in failure messages.
template <class T>
Opt opt(const zelk::Option<T>& o) {
    if (o.is_none()) return none;
    return str(*o);
}

// A component as its text: "/" root, "." current, ".." parent, else the name.
std::string text(const Component& c) { return str(c.as_os_str()); }

std::vector<std::string> forward(const Path& p) {
    std::vector<std::string> v;
    auto c = p.components();
    for (auto x = c.next(); x.is_some(); x = c.next()) v.push_back(text(*x));
    return v;
}

// For the optional fields, none and "" are different answers: "b" has no extension, while "b." has
// an empty one. In the same way the parent of "a" is "", and the parent of "/" is none.
struct Case {
    std::string path;
    std::vector<std::string> components;
    Opt parent, file_name, file_stem, extension, file_prefix;
};

// The expected parent is cut from the original text and not rebuilt from components: "//a//b/"
// gives "//a", with its doubled root separator intact. Several tests walk this table, so a new row
// is checked for parsing, queries and comparison at once.
const Case CASES[] = {
    {"", {}, none, none, none, none, none},
    {"/", {"/"}, none, none, none, none, none},
    {"///", {"/"}, none, none, none, none, none},
    {"//a//b/", {"/", "a", "b"}, "//a", "b", "b", none, "b"},
    {"./a", {".", "a"}, ".", "a", "a", none, "a"},
    {"./", {"."}, "", none, none, none, none},
    {"./.", {"."}, "", none, none, none, none},
    {".", {"."}, "", none, none, none, none},
    {"..", {".."}, "", none, none, none, none},
    {"a/./b/.", {"a", "b"}, "a", "b", "b", none, "b"},
    {"/..", {"/", ".."}, "/", none, none, none, none},
    {"/./a", {"/", "a"}, "/", "a", "a", none, "a"},
    {"/a/b", {"/", "a", "b"}, "/a", "b", "b", none, "b"},
    {"/a", {"/", "a"}, "/", "a", "a", none, "a"},
    {"/a/./", {"/", "a"}, "/", "a", "a", none, "a"},
    {"a", {"a"}, "", "a", "a", none, "a"},
    {"a/", {"a"}, "", "a", "a", none, "a"},
    {"a//b", {"a", "b"}, "a", "b", "b", none, "b"},
    {"a/b/", {"a", "b"}, "a", "b", "b", none, "b"},
    {"a/.", {"a"}, "", "a", "a", none, "a"},
    {"a/..", {"a", ".."}, "a", none, none, none, none},
    {"../a/..", {"..", "a", ".."}, "../a", none, none, none, none},
    {"a/b/../c", {"a", "b", "..", "c"}, "a/b/..", "c", "c", none, "c"},
    {".hidden", {".hidden"}, "", ".hidden", ".hidden", none, ".hidden"},
    {"d/.hidden.tar", {"d", ".hidden.tar"}, "d", ".hidden.tar", ".hidden", "tar", ".hidden"},
    {"b.tar.gz", {"b.tar.gz"}, "", "b.tar.gz", "b.tar", "gz", "b"},
    {"b.", {"b."}, "", "b.", "b", "", "b"},
    {"...", {"..."}, "", "...", "..", "", "."},
    {"..a", {"..a"}, "", "..a", ".", "a", "."},
    {"/x/foo.rs/", {"/", "x", "foo.rs"}, "/x", "foo.rs", "foo", "rs", "foo"},
    {".../..", {"...", ".."}, "...", none, none, none, none},
    {"a\xff/b\xfe.c", {"a\xff", "b\xfe.c"}, "a\xff", "b\xfe.c", "b\xfe", "c", "b\xfe"},
};

TEST(Components, ForwardAndBackwardAgreeWithTheTable) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.path);
        Path p = path(c.path);
        EXPECT_EQ(forward(p), c.components);
        // Collected from the last component to the first, so it is reversed before the comparison.
        // A separate iterator is used because components() hands out one that is consumed from
        // both ends.
        std::vector<std::string> back;
        auto it = p.components();
        for (auto x = it.next_back(); x.is_some(); x = it.next_back()) back.push_back(text(*x));
        EXPECT_EQ(std::vector<std::string>(back.rbegin(), back.rend()), c.components);
        // Taking k from the front and the rest from the back meets in the middle.
        for (size_t k = 0; k <= c.components.size(); ++k) {
            // For {"/", "a", "b"} and k = 1, the front yields "/" and the back yields "b" then
            // "a". Reversing the tail restores the order. With k = 0 or k = size, one end does all
            // the work.
            auto mixed = p.components();
            std::vector<std::string> got;
            for (size_t i = 0; i < k; ++i) got.push_back(text(*mixed.next()));
            std::vector<std::string> tail;
            for (auto x = mixed.next_back(); x.is_some(); x = mixed.next_back())
                tail.push_back(text(*x));
            got.insert(got.end(), tail.rbegin(), tail.rend());
            EXPECT_EQ(got, c.components) << "split at " << k;
            // Once the back has run dry the front must be empty too, otherwise a component could
            // be handed out twice where the two ends meet.
            EXPECT_TRUE(mixed.next().is_none());
        }
    }
}

// The rule in its plainest form: the root or a leading ".", then every piece
// between separators except empty ones and ".".
std::vector<std::string> model(const std::string& s) {
    // For "./a//b/." the leading "." is pushed first, then the pieces are ".", "a", "", "b" and
    // ".", of which "a" and "b" are kept. The result is ".", "a", "b".
    std::vector<std::string> out;
    if (!s.empty() && s[0] == '/')
        out.push_back("/");
    else if (s == "." || s.rfind("./", 0) == 0)
        out.push_back(".");
    size_t start = 0;
    for (;;) {
        size_t end = s.find('/', start);
        // The last piece has no separator behind it. The npos passed as its length makes substr
        // run to the end of the string.
        std::string piece = s.substr(start, end == std::string::npos ? end : end - start);
        if (!piece.empty() && piece != ".") out.push_back(piece);
        if (end == std::string::npos) break;
        // Steps over one separator. After a trailing "/" start equals the size, which substr
        // accepts, and the piece is empty and dropped.
        start = end + 1;
    }
    return out;
}

TEST(Components, RandomPathsAgreeWithTheModel) {
    const char* const tokens[] = {"/",
                                  "//",
                                  ".",
                                  "..",
                                  "a",
                                  "bc",
                                  "name_of_twenty_bytes",
                                  "x.y.z",
                                  "\xC3\xA9t\xC3\xA9",
                                  "12345678",
                                  "1234567",
                                  "/./"};
    // The fixed seed gives the same sequence of paths on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        // Joins 0 to 11 tokens with no separator between them, so neighbours fuse into new names:
        // "." and "." make "..", and "a" and "bc" make "abc". The empty path turns up as well.
        for (size_t n = rng() % 12; n > 0; --n)
            s += tokens[rng() % (sizeof tokens / sizeof *tokens)];
        SCOPED_TRACE(s);
        std::vector<std::string> want = model(s);
        ASSERT_EQ(forward(path(s)), want);
        std::vector<std::string> back;
        // The iterator views the bytes of s, which lives until the end of the round.
        auto it = path(s).components();
        for (auto x = it.next_back(); x.is_some(); x = it.next_back()) back.push_back(text(*x));
        ASSERT_EQ(std::vector<std::string>(back.rbegin(), back.rend()), want);
        auto name = path(s).file_name();
        // Root, "." and ".." are components but not file names. Just the last component counts, so
        // "a/.." has no name although "a" is one.
        bool named =
            !want.empty() && want.back() != "/" && want.back() != "." && want.back() != "..";
        ASSERT_EQ(opt(name), named ? Opt(want.back()) : none);
    }
}

TEST(Components, AsPathIsWhatRemains) {
    // The remaining path is a slice of the original text. The inner "/./" survives as written,
    // while the trailing "/./" is already trimmed before anything has been taken.
    auto c = path("/a/./b/./").components();
    EXPECT_EQ(str(c.as_path()), "/a/./b");
    (void)c.next();
    EXPECT_EQ(str(c.as_path()), "a/./b");
    (void)c.next_back();
    // Taking "b" from the back also drops the "/./" that stood before it, so what is left ends at
    // the last component that is still to come.
    EXPECT_EQ(str(c.as_path()), "a");
    (void)c.next();
    EXPECT_EQ(str(c.as_path()), "");
}

TEST(Path, QueriesAgreeWithTheTable) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.path);
        Path p = path(c.path);
        EXPECT_EQ(opt(p.parent()), c.parent);
        EXPECT_EQ(opt(p.file_name()), c.file_name);
        EXPECT_EQ(opt(p.file_stem()), c.file_stem);
        EXPECT_EQ(opt(p.extension()), c.extension);
        EXPECT_EQ(opt(p.file_prefix()), c.file_prefix);
        // On these paths being absolute comes down to the first byte. The empty path is tested
        // first because it has none.
        EXPECT_EQ(p.is_absolute(), !c.path.empty() && c.path[0] == '/');
        // Every query is a view into the path's own bytes.
        if (auto name = p.file_name()) {
            EXPECT_GE(name->as_bytes().ptr, p.as_bytes().ptr);
            EXPECT_LE(name->as_bytes().ptr + name->len(), p.as_bytes().ptr + p.len());
        }
    }
}

// One row of an editing table: start is the buffer before the call, arg the value given to it and
// after the text expected. The pop rows leave arg empty, since pop takes none.
struct EditCase {
    std::string start, arg;
    bool result;
    std::string after;
};

TEST(PathBuf, SetAndAddExtension) {
    // Only the last extension is replaced, so "a/b.tar.gz" keeps ".tar". A trailing separator goes
    // away, and an empty argument removes the dot as well. Without a file name the call returns
    // false and the text stays as it was.
    const EditCase set[] = {
        {"a/b.tar.gz", "txt", true, "a/b.tar.txt"},
        {"a/b/", "txt", true, "a/b.txt"},
        {".hidden", "txt", true, ".hidden.txt"},
        {"a/b.c", "", true, "a/b"},
        {"a/..", "txt", false, "a/.."},
        {"/", "x", false, "/"},
        {"", "x", false, ""},
        {"b.", "x", true, "b.x"},
    };
    for (const EditCase& c : set) {
        SCOPED_TRACE(c.start + " + " + c.arg);
        PathBuf b = path(c.start).to_path_buf();
        EXPECT_EQ(b.set_extension(path(c.arg).as_os_str()), c.result);
        EXPECT_EQ(str(b), c.after);
        // The copying form must give the same text as the editing one. In the refused rows that is
        // an unchanged copy.
        EXPECT_EQ(str(path(c.start).with_extension(path(c.arg).as_os_str())), c.after);
    }
    // Adding appends to the whole name: "a/b.tar" plus "gz" is "a/b.tar.gz". An empty argument
    // reports true but edits nothing, so "a/b/" keeps its separator, while adding "gz" to it gives
    // "a/b.gz".
    const EditCase add[] = {
        {"a/b.tar", "gz", true, "a/b.tar.gz"},
        {"a/b/", "gz", true, "a/b.gz"},
        {"a/b", "", true, "a/b"},
        {"a/b/", "", true, "a/b/"},
        {"a/..", "gz", false, "a/.."},
        {".hidden", "gz", true, ".hidden.gz"},
    };
    for (const EditCase& c : add) {
        SCOPED_TRACE(c.start + " + " + c.arg);
        PathBuf b = path(c.start).to_path_buf();
        EXPECT_EQ(b.add_extension(path(c.arg).as_os_str()), c.result);
        EXPECT_EQ(str(b), c.after);
        EXPECT_EQ(str(path(c.start).with_added_extension(path(c.arg).as_os_str())), c.after);
    }
}

TEST(PathBuf, AnExtensionWithASeparatorPanicsAtTheCaller) {
    PathBuf b = PathBuf::from("a/b.c");
    auto caught = zelk_test::catch_panic([&] { b.set_extension("x/y"); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "extension cannot contain path separators: \"x/y\"");
    // The location names this test's source and not the library's, which shows that the panic is
    // reported at the call to set_extension.
    EXPECT_NE(caught->location.find("path_test.cpp"), std::string::npos) << caught->location;
    EXPECT_EQ(zelk_test::panic_message([&] { b.add_extension("/"); }),
              "extension cannot contain path separators: \"/\"");
    // Neither panic left a partial edit: the separator check has to come before the buffer is
    // touched.
    EXPECT_EQ(str(b), "a/b.c");
}

TEST(PathBuf, PushPopAndSetFileName) {
    // An absolute argument replaces the buffer. Otherwise one separator is added when the buffer
    // is not empty and does not end in one, so "a//" gets no third. Pushing "" onto "a" still adds
    // it and gives "a/".
    const EditCase push[] = {
        {"a/b", "/etc", true, "/etc"},
        {"a/", "c", true, "a/c"},
        {"a", "", true, "a/"},
        {"", "a", true, "a"},
        {"a", "b", true, "a/b"},
        {"/", "a", true, "/a"},
        {"", "", true, ""},
        {"a//", "b", true, "a//b"},
    };
    for (const EditCase& c : push) {
        SCOPED_TRACE(c.start + " + " + c.arg);
        PathBuf b = path(c.start).to_path_buf();
        b.push(path(c.arg));
        EXPECT_EQ(str(b), c.after);
        EXPECT_EQ(str(path(c.start).join(path(c.arg))), c.after);
    }
    // pop cuts back to the parent and returns false where there is none, as for "/" and "". It
    // works on the text alone: "a/b/../" becomes "a/b", without resolving the "..".
    const EditCase pop[] = {
        {"/", "", false, "/"}, {"a/b", "", true, "a"}, {"a", "", true, ""},
        {"", "", false, ""},   {"/a", "", true, "/"},  {"a/b/../", "", true, "a/b"},
    };
    for (const EditCase& c : pop) {
        SCOPED_TRACE(c.start);
        PathBuf b = path(c.start).to_path_buf();
        EXPECT_EQ(b.pop(), c.result);
        EXPECT_EQ(str(b), c.after);
    }
    // An existing file name is replaced. Where there is none, the new name is pushed, so "a/.."
    // becomes "a/../x" and ".." is not overwritten.
    const EditCase set_name[] = {
        {"a/b", "c", true, "a/c"},     {"a/", "c", true, "c"}, {"/", "x", true, "/x"},
        {"a/..", "x", true, "a/../x"}, {"", "x", true, "x"},
    };
    for (const EditCase& c : set_name) {
        SCOPED_TRACE(c.start + " name " + c.arg);
        PathBuf b = path(c.start).to_path_buf();
        b.set_file_name(path(c.arg).as_os_str());
        EXPECT_EQ(str(b), c.after);
        EXPECT_EQ(str(path(c.start).with_file_name(path(c.arg).as_os_str())), c.after);
    }
    // Pushing RootDir replaces the buffer.
    PathBuf b = PathBuf::from("a/b");
    b.push(Component::root_dir());
    EXPECT_EQ(str(b), "/");
}

TEST(PathBuf, PushingAViewOfItself) {
    PathBuf b = PathBuf::from("/a/b");
    // The argument is absolute and lies in the buffer it replaces. Emptying the buffer before the
    // bytes are copied would lose the source.
    b.push(b.as_path());
    EXPECT_EQ(str(b), "/a/b");
    b.push(*b.as_path().parent());  // "/a", absolute, from inside the buffer
    EXPECT_EQ(str(b), "/a");
    PathBuf r = PathBuf::from("name");
    // Each push appends "/name", so the text grows from 4 to 4 + 6 * 5 = 34 bytes. When the buffer
    // has to move, the argument still points into the old one, so its bytes must be taken before
    // that is released.
    for (int i = 0; i < 6; ++i) r.push(*r.as_path().file_name());  // grows while reading itself
    EXPECT_EQ(str(r), "name/name/name/name/name/name/name");
}

TEST(PathBuf, TrailingSeparators) {
    // Separators that form the root are not trailing ones: "///" stays whole, while "/a/" loses
    // its last byte.
    const std::pair<std::string, std::string> pop[] = {{"a//", "a"},  {"/", "/"}, {"///", "///"},
                                                       {"/a/", "/a"}, {"a", "a"}, {"", ""}};
    for (const auto& [from, to] : pop) {
        PathBuf b = path(from).to_path_buf();
        b.pop_trailing_sep();
        EXPECT_EQ(str(b), to) << from;
        b = path(from).to_path_buf();
        b.set_trailing_sep(false);
        EXPECT_EQ(str(b), to) << from;
    }
    // The empty path stays empty. A separator added there would turn a relative path into the
    // root.
    const std::pair<std::string, std::string> push[] = {{"a", "a/"}, {"", ""}, {"a/", "a/"}};
    for (const auto& [from, to] : push) {
        PathBuf b = path(from).to_path_buf();
        b.set_trailing_sep(true);
        EXPECT_EQ(str(b), to) << from;
    }
}

TEST(Path, PrefixAndSuffixAreComponentWise) {
    // An empty rest means that both paths are equal, and none means that base is not a prefix.
    struct Strip {
        std::string path, base;
        Opt rest;
    };
    // Whole components must match, so "/a" is no prefix of "/ab". Spelling does not matter: "/a//"
    // strips from "/a/b/" and leaves "b", without the trailing separator.
    const Strip strips[] = {
        {"/a/b", "/a/", "b"}, {"/a/b", "/a/b", ""}, {"/a/b", "/ab", none},  {"/a/b/", "/a//", "b"},
        {"a/b", "", "a/b"},   {"a", "a/b", none},   {"/a/b", "a", none},    {"./a/b", ".", "a/b"},
        {"a/./b", "a/b", ""}, {"/ab", "/a", none},  {"a/b/c/", "a/b", "c"},
    };
    for (const Strip& s : strips) {
        SCOPED_TRACE(s.path + " - " + s.base);
        auto r = path(s.path).strip_prefix(path(s.base));
        EXPECT_EQ(r.is_ok() ? Opt(str(r.value())) : none, s.rest);
        EXPECT_EQ(path(s.path).starts_with(path(s.base)), s.rest.has_value());
        if (r.is_err()) {
            EXPECT_EQ(format(format_args<"{}">(r.error())), "prefix not found");
            // The message has 16 characters, so a width of 18 puts two spaces in front. This shows
            // that the error honours padding.
            EXPECT_EQ(format(format_args<"{:>18}">(r.error())), "  prefix not found");
            EXPECT_EQ(format(format_args<"{:?}">(r.error())), "StripPrefixError(())");
        }
    }
    EXPECT_TRUE(path("/a/b/c").ends_with(path("b/c")));
    EXPECT_TRUE(path("/a/b/c").ends_with(path("/a/b/c/")));
    // The leading "/" is a root component, and in the longer path "a" stands before "b". The root
    // of the suffix therefore finds no match.
    EXPECT_FALSE(path("/a/b/c").ends_with(path("/b/c")));
    EXPECT_FALSE(path("a/bc").ends_with(path("c")));
    EXPECT_TRUE(path("a/bc").ends_with(path("")));
}

// Lexicographic order of the component lists, without any shortcut.
int naive_compare(const Path& a, const Path& b) {
    // The iterators advance in step until one ends or two components differ. If both end together
    // the paths are equal. If one ends first it is the smaller, which puts "a/b" before "a/b/c".
    auto x = a.components(), y = b.components();
    for (;;) {
        auto p = x.next(), q = y.next();
        if (p.is_none()) return q.is_none() ? 0 : -1;
        if (q.is_none()) return 1;
        auto c = *p <=> *q;
        if (c != 0) return c < 0 ? -1 : 1;
    }
}

TEST(Path, ComparisonIsByComponents) {
    EXPECT_LT(path("a/b"), path("a/b/c"));
    EXPECT_LT(path("a/b"), path("a/c"));
    EXPECT_EQ(path("a//b/"), path("a/b"));
    EXPECT_EQ(path("a/./b"), path("a/b"));
    EXPECT_EQ(path("a/"), path("a"));
    EXPECT_GT(path("a/bc"), path("a/b/c"));
    // The kind of component decides before its text does: root and "." both sort before a name.
    EXPECT_LT(path("/a"), path("a"));
    EXPECT_LT(path("./a"), path("a"));
    EXPECT_NE(path("./a"), path("a"));
    // The skipping of the common prefix agrees with the plain walk on every pair.
    std::vector<std::string> all;
    for (const Case& c : CASES) all.push_back(c.path);
    // These share long prefixes with each other, where a byte shortcut can go wrong. As bytes
    // "a/b." sorts before "a/b/c", since '.' is below '/'. As components it sorts after, since
    // "b." is greater than "b".
    for (const char* extra : {"a/b/c", "a/b/d", "a/bb", "a/b.", "/a/b/c", "//a//b", "./a/b/"})
        all.push_back(extra);
    for (const auto& a : all)
        for (const auto& b : all) {
            auto c = zp::compare_components(path(a).components(), path(b).components());
            // Only the sign is comparable, so the ordering is reduced to -1, 0 or 1, as
            // naive_compare returns it.
            int got = c < 0 ? -1 : c > 0 ? 1 : 0;
            EXPECT_EQ(got, naive_compare(path(a), path(b))) << a << " vs " << b;
        }
}

// A small deterministic hasher with the two write methods that Path::hash is given here. Each byte
// is mixed in by xor and then a multiplication that wraps at 64 bits, so the order of the bytes
// matters.
struct Fnv {
    zelk::u64 h = 1469598103934665603ull;
    void write_u8(u8 b) { h = (h ^ b) * 1099511628211ull; }
    void write(Slice<const u8> s) {
        for (u8 b : s) write_u8(b);
    }
};

TEST(Path, EqualPathsHashAlike) {
    const std::pair<const char*, const char*> same[] = {
        {"a//b/", "a/b"}, {"a/./b", "a/b"}, {"/a", "//a/"}, {"./a", "./a/."}};
    for (const auto& [x, y] : same) {
        // Equal hashes are required just of equal paths, so equality is established first.
        ASSERT_EQ(path(x), path(y));
        Fnv a, b;
        path(x).hash(a);
        path(y).hash(b);
        EXPECT_EQ(a.h, b.h) << x << " " << y;
    }
    // "ab/c" and "a/bc" have the same bytes once separators are skipped, so the hash must also
    // take in where a component ends. The leading "." must count too, because "./a" and "a" are
    // unequal.
    Fnv a, b, c;
    path("ab/c").hash(a);
    path("a/bc").hash(b);
    path("./a").hash(c);
    EXPECT_NE(a.h, b.h);
    Fnv d;
    path("a").hash(d);
    EXPECT_NE(c.h, d.h);
}

TEST(Path, NormalizeLexically) {
    // A ".." removes the name before it: "a/b/c/../../d" shrinks to "a/b", then "a", and ends as
    // "a/d". With no name left to remove it is an error, also behind a root or a leading ".",
    // which are not names.
    const std::pair<std::string, Opt> cases[] = {
        {"a/b/../c", "a/c"},
        {"./a/../b", "./b"},
        {"/..", none},
        {"../a", none},
        {"a/../..", none},
        {"", ""},
        {"/a/./b/", "/a/b"},
        {"a/..", ""},
        {"/a/../b", "/b"},
        {"./..", none},
        {"a/b/c/../../d", "a/d"},
    };
    for (const auto& [in, out] : cases) {
        auto r = path(in).normalize_lexically();
        EXPECT_EQ(r.is_ok() ? Opt(str(r.value())) : none, out) << in;
        if (r.is_err()) {
            EXPECT_EQ(format(format_args<"{}">(r.error())),
                      "parent reference `..` points outside of base directory");
        }
    }
}

TEST(Path, Absolute) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Only "." and repeated separators are cleaned up. ".." stays, since dropping it could name
    // another file where a symlink is involved. A trailing separator is kept, and exactly two
    // leading ones are kept while three become one.
    const std::pair<std::string, std::string> cases[] = {
        {"/a/./b/../c/", "/a/b/../c/"},
        {"//a", "//a"},
        {"///a", "/a"},
        {"/", "/"},
        {"./x", std::string(cwd) + "/x"},
        {"x/", std::string(cwd) + "/x/"},
        {".", std::string(cwd)},
    };
    for (const auto& [in, out] : cases) {
        auto r = zp::absolute(path(in));
        ASSERT_TRUE(r.is_ok()) << in;
        EXPECT_EQ(str(r.value()), out) << in;
    }
    auto empty = zp::absolute(path(""));
    ASSERT_TRUE(empty.is_err());
    EXPECT_EQ(empty.error().kind(), zelk::std::io::ErrorKind::InvalidInput);
}

TEST(Path, TextForms) {
    // The byte \xff is invalid by itself, and \xe2\x82 is a cut-off three-byte sequence. As text
    // each of the two becomes one replacement character, while the debug form escapes all three
    // bytes singly.
    Path p = path("a\xff/b\xe2\x82");
    EXPECT_EQ(format(format_args<"{}">(p)), "a\xEF\xBF\xBD/b\xEF\xBF\xBD");
    EXPECT_EQ(format(format_args<"{}">(p.display())), "a\xEF\xBF\xBD/b\xEF\xBF\xBD");
    EXPECT_EQ(format(format_args<"{:?}">(p)), "\"a\\xFF/b\\xE2\\x82\"");
    // Padded and cut as the text it shows: each replacement is one character.
    EXPECT_EQ(format(format_args<"[{:>5}]">(p.display())), "[a\xEF\xBF\xBD/b\xEF\xBF\xBD]");
    // The text shown has 5 characters but 9 bytes. Width 7 therefore adds two spaces, where
    // counting bytes would add none.
    EXPECT_EQ(format(format_args<"[{:>7}]">(p.display())), "[  a\xEF\xBF\xBD/b\xEF\xBF\xBD]");
    EXPECT_EQ(format(format_args<"[{:.2}]">(p)), "[a\xEF\xBF\xBD]");
    EXPECT_EQ(format(format_args<"[{:-^6}]">(path("ab"))), "[--ab--]");
    EXPECT_EQ(format(format_args<"{:?}">(path("/a/./\"b\"").components())),
              "Components([RootDir, Normal(\"a\"), Normal(\"\\\"b\\\"\")])");
    EXPECT_EQ(format(format_args<"{:?}">(path("./..").components())),
              "Components([CurDir, ParentDir])");
    PathBuf b = PathBuf::from("x\ty");
    EXPECT_EQ(format(format_args<"{:?} {}">(b, b)), "\"x\\ty\" x\ty");
}

TEST(PathBuf, IntoStringKeepsTheBufferOrGivesItBack) {
    PathBuf ok = PathBuf::from("a/b");
    // Taken before the move. The same address afterwards proves that the string took over the
    // allocation and did not copy it.
    const u8* at = ok.as_bytes().ptr;
    auto s = std::move(ok).into_string();
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(s.value().as_ptr(), at);
    PathBuf bad = path("a\xff").to_path_buf();
    auto r = std::move(bad).into_string();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(str(r.error()), "a\xff");
}

TEST(Path, AncestorsAndIter) {
    std::vector<std::string> seen;
    // The walk starts with the path itself and follows parent() until it gives none, so "/" is the
    // last entry.
    auto a = path("/a/b").ancestors();
    for (auto p = a.next(); p.is_some(); p = a.next()) seen.push_back(str(*p));
    EXPECT_EQ(seen, (std::vector<std::string>{"/a/b", "/a", "/"}));
    seen.clear();
    auto it = path("./a//b/").iter();
    for (auto s = it.next(); s.is_some(); s = it.next()) seen.push_back(str(*s));
    EXPECT_EQ(seen, (std::vector<std::string>{".", "a", "b"}));
    seen.clear();
    for (Component c : path("/x/y").components()) seen.push_back(text(c));
    EXPECT_EQ(seen, (std::vector<std::string>{"/", "x", "y"}));
}

TEST(Path, FileTypes) {
    EXPECT_TRUE(path("/").is_dir());
    EXPECT_FALSE(path("/").is_file());
    // is_symlink looks at the link itself, while is_dir follows it to the running executable,
    // which is a regular file.
    EXPECT_TRUE(path("/proc/self/exe").is_symlink());
    EXPECT_FALSE(path("/proc/self/exe").is_dir());
    EXPECT_FALSE(path("/no/such/path").is_dir());
    // The three bytes are '/', NUL and 'x'. Cut at the NUL, the path would be "/" and the answer
    // true, so such a path must be refused and not shortened.
    EXPECT_FALSE(path("/\0x", 3).is_dir());
}

}  // namespace
