// Arguments from the store, environment variables and their snapshot, path
// lists, the directories chosen by variables, and readers racing writers.
#include "std/src/env.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/format_to_string.hpp"
#include "std/ffi/os_bytes.hpp"
#include "std/src/sys/args/unix.hpp"
#include "support/panic.hpp"

// C linkage makes this the C library's own variable, which EnvironSwap below redirects.
extern "C" char** environ;

namespace {

namespace env = zelk::std::env;
namespace imp = zelk::std::sys::args::unix::imp;
using zelk::Slice;
using zelk::u8;
using zelk::core::fmt::format_args;
using zelk::std::ffi::os_str::OsStr;
using zelk::std::ffi::os_str::OsString;
using zelk_test::format;

using zelk_test::os;
using zelk_test::str;

// Puts the argument store back when a test has pointed it elsewhere.
struct ArgsRestore {
    // Both values are read when the object is built, so it must be declared before a test's first
    // imp::init.
    zelk::isize argc = imp::ARG_COUNT.load();
    const char* const* argv = imp::ARG_VECTOR.load();
    // The tests pass arrays from their own stack; restoring keeps the store from pointing at them
    // after the test returns.
    ~ArgsRestore() { imp::init(argc, argv); }
};

// Walking uses up the iterator, so it is taken by value. Each item is copied into a std::string.
std::vector<std::string> collect(env::ArgsOs a) {
    std::vector<std::string> v;
    for (auto s = a.next(); s.is_some(); s = a.next()) v.push_back(str(*s));
    return v;
}

TEST(Args, CopiesUpToTheCountOrTheFirstNull) {
    ArgsRestore restore;
    // The count says 3, but the null at index 1 ends the walk, so "x" is never reached.
    const char* edited[] = {"prog", nullptr, "x", nullptr};
    imp::init(3, edited);
    EXPECT_EQ(collect(env::args_os()), std::vector<std::string>{"prog"});
    const char* three[] = {"prog", "-v", "\xff\xfe", nullptr};
    imp::init(2, three);  // the count bounds the walk too
    EXPECT_EQ(collect(env::args_os()), (std::vector<std::string>{"prog", "-v"}));
    // The same array with its full count now gives the third argument, whose bytes are not UTF-8
    // and must come through unchanged.
    imp::init(3, three);
    EXPECT_EQ(collect(env::args_os()), (std::vector<std::string>{"prog", "-v", "\xff\xfe"}));
    // A zero count with a null vector gives an empty list.
    imp::init(0, nullptr);
    EXPECT_EQ(env::args_os().len(), 0u);
}

TEST(Args, BothEndsDebugAndTheNotUnicodePanic) {
    ArgsRestore restore;
    const char* argv[] = {"prog", "-v", "\xff\xfe", nullptr};
    imp::init(3, argv);
    auto a = env::args();
    EXPECT_EQ(format(format_args<"{:?}">(a)), "Args { inner: [\"prog\", \"-v\", \"\\xFF\\xFE\"] }");
    EXPECT_EQ(a.next().unwrap(), zelk::Str("prog"));
    // args() yields text, so an argument that isn't UTF-8 panics when it is taken, not when the
    // list is made. The panic is reported at the caller's line, in this file.
    auto caught = zelk_test::catch_panic([&] { (void)a.next_back(); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "called `Result::unwrap()` on an `Err` value: \"\\xFF\\xFE\"");
    EXPECT_NE(caught->location.find("env_test.cpp"), std::string::npos) << caught->location;
    // "prog" went from the front, and the argument that panicked was already removed from the
    // back, so only "-v" is left.
    EXPECT_EQ(format(format_args<"{:?}">(a)), "Args { inner: [\"-v\"] }");
    EXPECT_EQ(a.next_back().unwrap(), zelk::Str("-v"));
    EXPECT_TRUE(a.next().is_none());
    // A new call reads the store again and has all three arguments. The OS string form returns the
    // odd one without a panic.
    auto os_args = env::args_os();
    EXPECT_EQ(format(format_args<"{:?}">(os_args)),
              "ArgsOs { inner: [\"prog\", \"-v\", \"\\xFF\\xFE\"] }");
    EXPECT_EQ(str(os_args.next_back().unwrap()), "\xff\xfe");
    EXPECT_EQ(os_args.len(), 2u);
}

TEST(Var, ValuesRoundTripAsOsStrings) {
    // A valid two-byte letter followed by two bytes that can't be UTF-8, to show that only the
    // invalid ones are escaped in messages.
    const std::string value = "caf\xC3\xA9 \xFF\x80 end";
    env::set_var("ZELK_ENV_TEST_RAW", os(value));
    EXPECT_EQ(str(*env::var_os("ZELK_ENV_TEST_RAW")), value);
    EXPECT_STREQ(getenv("ZELK_ENV_TEST_RAW"), value.c_str());
    auto v = env::var("ZELK_ENV_TEST_RAW");
    ASSERT_TRUE(v.is_err());
    ASSERT_TRUE(v.error().is_not_unicode());
    // The error carries the original bytes, so a caller can still use the value.
    EXPECT_EQ(str(v.error().value()), value);
    EXPECT_EQ(format(format_args<"{}">(v.error())),
              "environment variable was not valid unicode: \"caf\xC3\xA9 \\xFF\\x80 end\"");
    EXPECT_EQ(format(format_args<"{:?}">(v.error())), "NotUnicode(\"caf\xC3\xA9 \\xFF\\x80 end\")");

    env::set_var("ZELK_ENV_TEST_TEXT", "t\xC3\xA9xt");
    EXPECT_EQ(env::var("ZELK_ENV_TEST_TEXT").unwrap(), zelk::Str("t\xC3\xA9xt"));
    env::remove_var("ZELK_ENV_TEST_TEXT");
    env::remove_var("ZELK_ENV_TEST_RAW");
    EXPECT_TRUE(env::var_os("ZELK_ENV_TEST_RAW").is_none());
    auto gone = env::var("ZELK_ENV_TEST_RAW");
    ASSERT_TRUE(gone.is_err());
    EXPECT_FALSE(gone.error().is_not_unicode());
    EXPECT_EQ(format(format_args<"{}">(gone.error())), "environment variable not found");
    // The message has 30 characters, so a width of 32 adds two spaces: padding applies to the
    // error's text as a whole.
    EXPECT_EQ(format(format_args<"[{:<32}]">(gone.error())), "[environment variable not found  ]");
    EXPECT_EQ(format(format_args<"{:?}">(gone.error())), "NotPresent");
}

TEST(Var, NulBytesAndRefusedNames) {
    setenv("ZELK_ENV_TEST_NUL", "set", 1);
    // The length is given because a plain literal would stop at the NUL: 17 characters of name,
    // the NUL and the x make 19.
    const std::string with_nul("ZELK_ENV_TEST_NUL\0x", 19);
    // Cut at the NUL, the name would match the variable just set. Finding nothing shows that it is
    // not shortened, and var reports it as absent.
    EXPECT_TRUE(env::var_os(os(with_nul)).is_none());
    EXPECT_FALSE(env::var(os(with_nul)).error().is_not_unicode());
    auto set = zelk::std::sys::env::unix::setenv("ZELK_ENV_TEST_NUL", os(std::string("a\0b", 3)));
    ASSERT_TRUE(set.is_err());
    EXPECT_EQ(set.error().kind(), zelk::std::io::ErrorKind::InvalidInput);
    EXPECT_EQ(format(format_args<"{}">(set.error())), "file name contained an unexpected NUL byte");
    // The refused write left the old value in place.
    EXPECT_STREQ(getenv("ZELK_ENV_TEST_NUL"), "set");
    EXPECT_TRUE(zelk::std::sys::env::unix::unsetenv(os(with_nul)).is_err());
    // set_var and remove_var return no error, so a refusal is a panic that quotes the name, and
    // for set_var the value too.
    EXPECT_EQ(
        zelk_test::panic_message([&] { env::set_var(os(with_nul), "v"); }),
        "failed to set environment variable `\"ZELK_ENV_TEST_NUL\\0x\"` to `\"v\"`: file name "
        "contained an unexpected NUL byte");
    // setenv(3) itself refuses a name with "=".
    EXPECT_EQ(zelk_test::panic_message([&] { env::remove_var("A=B"); }),
              "failed to remove environment variable `\"A=B\"`: Invalid argument (os error 22)");
    unsetenv("ZELK_ENV_TEST_NUL");
}

// Points `environ` at a table of the test's own for one scope.
struct EnvironSwap {
    // Filled before the constructor's body replaces environ. The swap affects the whole process,
    // so no other thread may use the environment meanwhile.
    char** saved = environ;
    explicit EnvironSwap(char** table) { environ = table; }
    ~EnvironSwap() { environ = saved; }
};

TEST(VarsOs, TheWalkOfTheEnvironment) {
    char e0[] = "=C:=x", e1[] = "NOEQ", e2[] = "A=", e3[] = "B=1=2", e4[] = "", e5[] = "=",
         e6[] = "K\xff=v\xfe", e7[] = "==";
    // The search for "=" starts at the second byte, so a leading one belongs to the name: "=C:=x"
    // gives "=C:" and "x", and "==" gives "=" with an empty value. "B=1=2" splits at the first
    // match. "NOEQ", the empty entry and "=" have no separator and are dropped.
    char* table[] = {e0, e1, e2, e3, e4, e5, e6, e7, nullptr};
    std::vector<std::pair<std::string, std::string>> got;
    std::string debug;
    {
        EnvironSwap swap(table);
        auto vars = env::vars_os();
        // Formatted before the walk, which would empty the list.
        debug = format(format_args<"{:?}">(vars));
        for (auto v = vars.next(); v.is_some(); v = vars.next())
            got.emplace_back(str(v->name), str(v->value));
    }
    const std::vector<std::pair<std::string, std::string>> want = {
        {"=C:", "x"}, {"A", ""}, {"B", "1=2"}, {"K\xff", "v\xfe"}, {"=", ""}};
    // Compared after the scope has closed, so that the test library runs with the real environment
    // back in place.
    EXPECT_EQ(got, want);
    EXPECT_EQ(debug,
              "VarsOs { inner: [(\"=C:\", \"x\"), (\"A\", \"\"), (\"B\", \"1=2\"), (\"K\\xFF\", "
              "\"v\\xFE\"), (\"=\", \"\")] }");

    char t0[] = "A=1", t1[] = "B=\xff";
    char* text[] = {t0, t1, nullptr};
    std::string message;
    {
        EnvironSwap swap(text);
        auto vars = env::vars();
        // Debug prints the invalid value escaped; only next() panics, and only on reaching that
        // entry.
        EXPECT_EQ(format(format_args<"{:?}">(vars)),
                  "Vars { inner: [(\"A\", \"1\"), (\"B\", \"\\xFF\")] }");
        auto first = vars.next();
        EXPECT_EQ(first->name, zelk::Str("A"));
        EXPECT_EQ(first->value, zelk::Str("1"));
        message = zelk_test::panic_message([&] { (void)vars.next(); });
    }
    EXPECT_EQ(message, "called `Result::unwrap()` on an `Err` value: \"\\xFF\"");
    {
        // A null table counts as an empty environment.
        EnvironSwap swap(nullptr);
        EXPECT_EQ(env::vars_os().len(), 0u);
    }
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> v;
    auto it = env::split_paths(os(list));
    for (auto p = it.next(); p.is_some(); p = it.next()) v.push_back(str(p->as_os_str()));
    return v;
}

TEST(PathLists, SplitAndJoin) {
    // Each separator adds one piece and empty pieces are kept, so the empty list is one empty path
    // and ":" is two.
    EXPECT_EQ(split(""), std::vector<std::string>{""});
    EXPECT_EQ(split("a::b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split("a:"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(split(":"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(split("/bin:/usr/bin"), (std::vector<std::string>{"/bin", "/usr/bin"}));
    EXPECT_EQ(format(format_args<"{:?}">(env::split_paths("a:b"))), "SplitPaths { .. }");

    std::vector<OsStr> parts = {"a", "", "/b c"};
    auto joined = env::join_paths(parts);
    ASSERT_TRUE(joined.is_ok());
    EXPECT_EQ(str(joined.value()), "a::/b c");
    EXPECT_EQ(split(str(joined.value())), (std::vector<std::string>{"a", "", "/b c"}));
    std::vector<zelk::std::path::PathBuf> paths;
    paths.push_back(zelk::std::path::PathBuf::from("/x"));
    paths.push_back(zelk::std::path::PathBuf::from("y"));
    EXPECT_EQ(str(env::join_paths(paths).unwrap()), "/x:y");
    // Joining nothing gives the empty string, which split would turn into one empty path: this
    // case doesn't round-trip.
    EXPECT_EQ(str(env::join_paths(std::vector<OsStr>{}).unwrap()), "");
    // The format has no way to escape ":", so a segment that contains it is an error.
    auto bad = env::join_paths(std::vector<OsStr>{"a", "b:c"});
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(format(format_args<"{}">(bad.error())), "path segment contains separator `:`");
}

// Sets or unsets a variable for one scope.
struct VarScope {
    std::string name;
    // Empty optional means the variable was not set, which is different from set to "".
    std::optional<std::string> saved;
    VarScope(const char* n, const char* value) : name(n) {
        // Copied before the change below, since setenv may invalidate the pointer that getenv
        // returned. A null value asks for the variable to be unset.
        if (const char* v = getenv(n)) saved = v;
        if (value != nullptr)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~VarScope() {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(Dirs, TempAndHomeFollowTheirVariables) {
    {
        // An empty TMPDIR is used as it is; only an unset one falls back to /tmp.
        VarScope tmp("TMPDIR", "");
        EXPECT_EQ(str(env::temp_dir().as_os_str()), "");
    }
    {
        VarScope tmp("TMPDIR", "/var/x");
        EXPECT_EQ(str(env::temp_dir().as_os_str()), "/var/x");
    }
    {
        VarScope tmp("TMPDIR", nullptr);
        EXPECT_EQ(str(env::temp_dir().as_os_str()), "/tmp");
    }
    {
        VarScope home("HOME", "/home/x");
        EXPECT_EQ(str(env::home_dir()->as_os_str()), "/home/x");
    }
    struct passwd* pw = getpwuid(getuid());
    // Unlike TMPDIR, an empty HOME counts as unset: both cases fall back to the user's password
    // entry, or to nothing if there is none.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        VarScope home("HOME", value);
        auto dir = env::home_dir();
        if (pw == nullptr) {
            EXPECT_TRUE(dir.is_none());
        } else {
            ASSERT_TRUE(dir.is_some());
            EXPECT_EQ(str(dir->as_os_str()), pw->pw_dir);
        }
    }
}

TEST(Env, ReadersNeverSeeATornValue) {
    // Long values, so that a read overlapping a write would show a mix.
    const std::string values[] = {std::string(3000, 'a'), std::string(3000, 'b'),
                                  std::string(5000, 'c')};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            // The offset w keeps the writers on different steps. Writer 1 removes the variable at
            // i = 6, as 7 % 7 is 0, and at i = 7 writes values[2], as 8 % 3 is 2.
            for (int i = 0; i < 400; ++i) {
                if ((i + w) % 7 == 0)
                    env::remove_var("ZELK_ENV_RACE");
                else
                    env::set_var("ZELK_ENV_RACE", os(values[(i + w) % 3]));
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&, r] {
            while (!stop.load()) {
                // One reader takes snapshots of the whole environment while the other three look
                // up the single name.
                if (r == 3) {
                    auto all = env::vars_os();
                    for (auto v = all.next(); v.is_some(); v = all.next())
                        if (str(v->name) == "ZELK_ENV_RACE" && str(v->value) != values[0] &&
                            str(v->value) != values[1] && str(v->value) != values[2])
                            ++bad;
                } else {
                    auto v = env::var_os("ZELK_ENV_RACE");
                    // Absence is fine, since the writers also remove the variable; only a value
                    // that matches none of the three counts as bad.
                    if (v.is_some()) {
                        std::string s = str(*v);
                        if (s != values[0] && s != values[1] && s != values[2]) ++bad;
                    }
                }
                ++reads;
            }
        });
    // The writers were added first, so they are threads 0 to 3. They are joined before stop is
    // set, which keeps the readers running for as long as anything is written.
    for (int w = 0; w < 4; ++w) threads[w].join();
    stop = true;
    for (size_t i = 4; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    env::remove_var("ZELK_ENV_RACE");
}

}  // namespace
