// The C++ entry and the printing, formatting and assertion conveniences, as a
// program that uses them sees them: exit codes, bytes on 1 and 2, and the
// payloads that a catcher gets back.
#include <gtest/gtest.h>

#include <string>

#include "alloc/src/string.hpp"
#include "core/src/fmt/float.hpp"
#include "std/src/macros.hpp"
#include "std/src/panic.hpp"
#include "std/src/panicking.hpp"
#include "support/panic.hpp"
#include "support/program.hpp"

namespace {

namespace zstd = zelk::std;
using zelk_test::run_program;

// The report's thread line with its varying thread id taken out.
std::string without_tid(std::string s) {
    // The pattern is three characters long, so at + 3 is where the id starts: "'main' (4711)
    // panicked" becomes "'main' (N) panicked". Searching again from at + 1 moves past the match
    // just handled.
    for (size_t at = s.find("' ("); at != std::string::npos; at = s.find("' (", at + 1)) {
        size_t end = s.find(") panicked", at);
        // Without this check, a match with no ") panicked" after it would have the rest of the
        // text replaced.
        if (end != std::string::npos) s.replace(at + 3, end - (at + 3), "N");
    }
    return s;
}

// The callers pass literal line and column numbers of cxx_entry.cpp, so moving code in that file
// means updating the table below.
std::string at(int line, int col) {
    return zelk_test::source_dir() + "/tests/programs/cxx_entry.cpp:" + std::to_string(line) + ":" +
           std::to_string(col);
}

const char* const HINT =
    "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n";

// One row of the table. The expected stderr is a std::string because the panic reports are put
// together at run time from at() and HINT.
struct EntryCase {
    const char* mode;
    int exit_code;
    const char* out;
    std::string err;
    // GoogleTest finds this by argument-dependent lookup and prints the mode for a failing case
    // instead of the raw bytes of the struct.
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.mode; }
};

class Entry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entry, ExitCodeAndStreams) {
    const EntryCase& c = GetParam();
    zelk_test::ProgramOptions o;
    o.args = {c.mode};
    auto r = run_program("cxx_entry", o);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    // Only the thread id is normalised; the rest of the report, including blank lines and the
    // position, has to match exactly.
    EXPECT_EQ(without_tid(r.err), c.err);
}

// The last argument names each case after its mode, so modes must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cxx, Entry,
    ::testing::Values(
        // Without the runtime's clean-up the unterminated line would be lost.
        EntryCase{"tail", 0, "line 1\ntail without newline   42", ""}, EntryCase{"code", 7, "", ""},
        EntryCase{"panic", 101, "",
                  "\nthread 'main' (N) panicked at " + at(21, 37) +
                      ":\nescaped with 3 and \"x\"\n" + HINT},
        EntryCase{"assert", 101, "",
                  "\nthread 'main' (N) panicked at " + at(22, 38) + ":\nassertion failed: n > 5\n" +
                      HINT},
        EntryCase{"assert_msg", 101, "",
                  "\nthread 'main' (N) panicked at " + at(23, 42) + ":\nonly 2 arguments\n" + HINT},
        EntryCase{"assert_eq", 101, "",
                  "\nthread 'main' (N) panicked at " + at(24, 41) +
                      ":\nassertion `left == right` failed\n  left: 2\n right: 9\n" + HINT},
        EntryCase{"assert_ne", 101, "",
                  "\nthread 'main' (N) panicked at " + at(25, 41) +
                      ":\nassertion `left != right` failed: same: 2\n  left: 2\n right: 2\n" +
                      HINT},
        EntryCase{"stderr", 0, "", "e1 \"q\"\n"}),
    [](const auto& param_info) { return std::string(param_info.param.mode); });

TEST(Entry, VoidMainExitsZeroAndFlushes) {
    auto r = run_program("cxx_main_void");
    EXPECT_EQ(r.exit_code, 0);
    // "1+2" has no newline after it, so it shows that the exit flushes a partial line for a void
    // main too.
    EXPECT_EQ(r.out, "[1, 2, 3]\n1+2");
    EXPECT_EQ(r.err, "");
}

// A user file with `using namespace zelk;` beside the C++ library builds and runs.
TEST(Entry, UsingNamespaceZelk) {
    auto r = run_program("umbrella_user");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "4 [7, 8] (1, \"pair\") 5 1 2\n");
}

// What a catcher reads back from the payload, after the panicking frame is gone.
template <class F>
std::string caught_payload(F f) {
    // The hook is swapped for a silent one to keep expected panics out of the test log, and put
    // back before the result is examined, so every return path leaves it restored.
    auto previous = zelk::std::panicking::take_hook();
    zelk::std::panicking::set_hook(
        zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo&) {}));
    auto r = zelk::std::panic::catch_unwind(f);
    zelk::std::panicking::set_hook(std::move(previous));
    if (r.is_ok()) return "(no panic)";
    zelk::Str s = zelk::std::panicking::payload_as_str(r.error().as_ref());
    // The view s points into the payload owned by r, which is destroyed on return, so the text is
    // copied out.
    return std::string(s.ptr, s.len);
}

TEST(Macros, PanicPayloadsOutliveTheirFrame) {
    EXPECT_EQ(caught_payload([] {
                  // This string is destroyed during unwinding. The payload must therefore hold the
                  // formatted text and not a view of the argument.
                  std::string local = "gone";
                  ZELK_PANIC("{} {}", zelk::Str(local.data(), local.size()), 7);
              }),
              "gone 7");
    EXPECT_EQ(caught_payload([] { ZELK_PANIC("plain"); }), "plain");
    EXPECT_EQ(caught_payload([] { ZELK_ASSERT(1 + 1 == 3); }), "assertion failed: 1 + 1 == 3");
    // A message given by the caller replaces the "assertion failed" text, and {:03} pads 5 to
    // "005".
    EXPECT_EQ(caught_payload([] { ZELK_ASSERT(false, "n = {:03}", 5); }), "n = 005");
    EXPECT_EQ(caught_payload([] { ZELK_ASSERT_EQ(zelk::Str("a"), zelk::Str("b")); }),
              "assertion `left == right` failed\n  left: \"a\"\n right: \"b\"");
    EXPECT_EQ(caught_payload([] { ZELK_ASSERT_EQ(1, 1); }), "(no panic)");
    EXPECT_EQ(caught_payload([] { ZELK_ASSERT_NE(1, 2, "x"); }), "(no panic)");
}

TEST(Macros, ConditionsAndOperandsAreEvaluatedOnce) {
    int calls = 0;
    // Each call returns a new number, so evaluating an operand twice would shift the later values.
    // The three assertions see 1, 2 and 3, and formatting the last message would raise the count
    // to 4.
    auto next = [&calls] { return ++calls; };
    ZELK_ASSERT(next() == 1);
    ZELK_ASSERT_EQ(next(), 2);
    ZELK_ASSERT_NE(next(), 4, "message {}", next());
    EXPECT_EQ(calls, 3);  // the message is formatted only on failure
}

// A text output and a byte writer.
struct Text {
    std::string s;
    zelk::core::fmt::Result write_str(zelk::Str t) {
        s.append(t.ptr, t.len);
        return zelk::core::fmt::OK;
    }
};
struct Bytes {
    std::string s;
    // Counts calls, not bytes: -1 never fails, 0 fails every call, and 2 would accept two calls
    // and fail from the third on.
    int fail_after = -1;
    zelk::std::io::Result<zelk::usize> write(zelk::Slice<const zelk::u8> b) {
        if (fail_after == 0)
            return zelk::Err(zelk::std::io::Error::from_raw_os_error(28));  // ENOSPC
        if (fail_after > 0) --fail_after;
        s.append(reinterpret_cast<const char*>(b.ptr), b.len);
        return zelk::Ok(b.len);
    }
    zelk::std::io::Result<void> flush() { return zelk::Ok(); }
};

TEST(Macros, WriteToTextAndByteOutputs) {
    Text t;
    EXPECT_TRUE(zstd::write<"{}-{:>3}">(t, 1, 2).is_ok());
    EXPECT_TRUE(zstd::writeln<"!">(t).is_ok());
    EXPECT_TRUE(zstd::writeln(t).is_ok());
    // The width in {:>3} puts two spaces before the 2. The second newline comes from the writeln
    // without a format.
    EXPECT_EQ(t.s, "1-  2!\n\n");

    Bytes b;
    EXPECT_TRUE(zstd::writeln<"{:?}">(b, zelk::Str("q")).is_ok());
    EXPECT_EQ(b.s, "\"q\"\n");
    Bytes full;
    full.fail_after = 0;
    // The sink refuses its first call, and its error number must reach the caller unchanged.
    auto r = zstd::write<"{}">(full, 5);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error().raw_os_error().unwrap(), 28);
}

TEST(Macros, FormatBuildsAString) {
    // The # adds the 0x prefix, and {:<4} pads "ab" with two spaces on the right.
    zelk::alloc::string::String s = zstd::format<"{:#x}|{:<4}|{:?}">(255, zelk::Str("ab"), 1.5);
    EXPECT_EQ(std::string(s.as_str().ptr, s.as_str().len), "0xff|ab  |1.5");
}

}  // namespace
