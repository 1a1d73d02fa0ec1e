// Backtraces printed by a whole program: the styles chosen by the
// environment, the exact lines of a panic report, the short-backtrace
// markers and the omitted-frames line, the capture switch, and a panic while
// the stack is being printed.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

using zelk_test::ProgramResult;
using zelk_test::run_program;

const char* const HINT =
    "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n";
const char* const NOTE =
    "note: Some details are omitted, run with `ZELK_BACKTRACE=full` for a verbose backtrace.";

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

const std::string FIXTURE = "tests/programs/backtrace_report.cpp";

// The line of the fixture's source that holds `text`.
int source_line(const std::string& text) {
    std::ifstream in(zelk_test::source_dir() + "/" + FIXTURE);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    ADD_FAILURE() << "no line with " << text;
    return 0;
}

struct Symbol {
    int number;
    std::string ip;  // full style only
    std::string name;
    std::string file;
    int line = 0;
};

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "             at FILE:LINE[:COLUMN]" after `indent` more spaces: the file
// and line, or false. The column is left out where the producer has none
// (assembly).
bool parse_at(const std::string& l, size_t indent, std::string& file, int& line) {
    std::string prefix(13 + indent, ' ');
    prefix += "at ";
    if (l.rfind(prefix, 0) != 0) return false;
    std::string rest = l.substr(prefix.size());
    size_t c1 = rest.find(':');
    if (c1 == std::string::npos || c1 == 0) return false;
    std::string nums = rest.substr(c1 + 1);
    size_t c2 = nums.find(':');
    std::string lno = nums.substr(0, c2);
    if (!all_digits(lno) || (c2 != std::string::npos && !all_digits(nums.substr(c2 + 1))))
        return false;
    file = rest.substr(0, c1);
    line = std::stoi(lno);
    return true;
}

// Parses the frame lines of a report, checking each line's exact shape:
// "{:4}: " then (full style) the address right-aligned in 18 columns and
// " - ", then the name.
std::vector<Symbol> parse_frames(const std::vector<std::string>& lines, size_t from, size_t to,
                                 bool full) {
    std::vector<Symbol> out;
    for (size_t i = from; i < to; ++i) {
        const std::string& l = lines[i];
        std::string file;
        int line = 0;
        if (parse_at(l, full ? 18 : 0, file, line)) {
            EXPECT_FALSE(out.empty()) << l;
            if (!out.empty()) {
                out.back().file = file;
                out.back().line = line;
            }
            continue;
        }
        if (l.rfind("      [... omitted ", 0) == 0) continue;
        bool ok = l.size() > 6 && l.substr(4, 2) == ": ";
        std::string number = ok ? l.substr(0, 4) : "";
        if (ok) number.erase(0, number.find_first_not_of(' '));
        ok = ok && all_digits(number);
        Symbol s{ok ? std::stoi(number) : -1, "", ok ? l.substr(6) : ""};
        if (ok && full) {
            s.ip = l.substr(6, 18);
            size_t digits = s.ip.find_first_not_of(' ');
            std::string hex = digits == std::string::npos ? "" : s.ip.substr(digits);
            ok = l.size() > 27 && l.substr(24, 3) == " - " && hex.rfind("0x", 0) == 0 &&
                 hex.size() > 2 &&
                 hex.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
            s.name = ok ? l.substr(27) : "";
        }
        EXPECT_TRUE(ok) << "line " << i << ": " << l;
        if (!ok) continue;
        EXPECT_EQ(s.number, static_cast<int>(out.size())) << l;
        out.push_back(s);
    }
    return out;
}

size_t index_of(const std::vector<Symbol>& v, const std::string& name) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].name == name) return i;
    return std::string::npos;
}

std::string fixture_dir() { return zelk_test::source_dir(); }

TEST(BacktraceReport, EnvironmentPicksTheStyle) {
    struct Case {
        std::vector<std::string> env;
        const char* style;
    };
    const Case cases[] = {
        {{}, "off"},
        {{"ZELK_BACKTRACE=0"}, "off"},
        {{"ZELK_BACKTRACE=1"}, "short"},
        {{"ZELK_BACKTRACE="}, "short"},
        {{"ZELK_BACKTRACE=full"}, "full"},
        {{"ZELK_BACKTRACE=FULL"}, "short"},
        // Not UTF-8: counts as unset.
        {{"ZELK_BACKTRACE=\xff"}, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
        ProgramResult r = run_program("backtrace_report", {.args = {"panic"}, .env = c.env});
        EXPECT_EQ(r.exit_code, 101);
        std::string style = c.style;
        EXPECT_EQ(r.err.find(HINT) != std::string::npos, style == "off") << r.err;
        EXPECT_EQ(r.err.find("stack backtrace:\n") != std::string::npos, style != "off");
        EXPECT_EQ(r.err.find(NOTE) != std::string::npos, style == "short") << r.err;
        EXPECT_EQ(r.err.find(" - ") != std::string::npos, style == "full");
    }
}

TEST(BacktraceReport, ShortReportLineByLine) {
    ProgramResult r = run_program("backtrace_report",
                                  {.args = {"panic", fixture_dir()}, .env = {"ZELK_BACKTRACE=1"}});
    ASSERT_EQ(r.exit_code, 101);
    auto lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 6u) << r.err;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].rfind("thread 'main' (", 0), 0u) << lines[1];
    size_t close = lines[1].find(')');
    ASSERT_NE(close, std::string::npos);
    EXPECT_TRUE(all_digits(lines[1].substr(15, close - 15))) << lines[1];
    EXPECT_EQ(lines[1].substr(close), ") panicked at src/main.zk:8:2:");
    EXPECT_EQ(lines[2], "deep");
    EXPECT_EQ(lines[3], "stack backtrace:");
    EXPECT_EQ(lines.back(), NOTE);
    auto frames = parse_frames(lines, 4, lines.size() - 1, false);

    // The program's frames, innermost first; the two inlined levels have
    // lines of their own, each with its own source line, relative to the
    // current directory.
    size_t at = index_of(frames, "panic_here");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::pair<const char*, const char*> expected[] = {
        {"panic_here", "zc::panic(\"deep\""},     {"inlined_leaf", "    panic_here();"},
        {"inlined_mid", "    inlined_leaf();"},   {"holds_inlined", "    inlined_mid();"},
        {"scenario", "        holds_inlined();"},
    };
    for (size_t k = 0; k < std::size(expected); ++k) {
        ASSERT_LT(at + k, frames.size());
        EXPECT_EQ(frames[at + k].name, expected[k].first);
        EXPECT_EQ(frames[at + k].file, "./" + FIXTURE);
        EXPECT_EQ(frames[at + k].line, source_line(expected[k].second)) << expected[k].first;
    }
    // Nothing of the runtime below the program's main, and no omission
    // line for the hidden frames at either end.
    for (const Symbol& s : frames) {
        EXPECT_EQ(s.name.find("lang_start_internal"), std::string::npos) << s.name;
        EXPECT_NE(s.name, "__libc_start_main");
        EXPECT_NE(s.name, "main");
    }
    EXPECT_EQ(r.err.find("[... omitted"), std::string::npos);
}

TEST(BacktraceReport, FullReportLineByLine) {
    ProgramResult r = run_program(
        "backtrace_report", {.args = {"panic", fixture_dir()}, .env = {"ZELK_BACKTRACE=full"}});
    ASSERT_EQ(r.exit_code, 101);
    auto lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 6u) << r.err;
    EXPECT_EQ(lines[3], "stack backtrace:");
    auto frames = parse_frames(lines, 4, lines.size(), true);
    size_t at = index_of(frames, "inlined_leaf");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_LT(at + 2, frames.size());
    // One frame, three symbols: three lines with the same address.
    EXPECT_EQ(frames[at + 1].name, "inlined_mid");
    EXPECT_EQ(frames[at + 2].name, "holds_inlined");
    EXPECT_EQ(frames[at].ip, frames[at + 1].ip);
    EXPECT_EQ(frames[at].ip, frames[at + 2].ip);
    // Absolute file names; every frame, the walk and the runtime included.
    EXPECT_EQ(frames[at].file, zelk_test::source_dir() + "/" + FIXTURE);
    EXPECT_NE(index_of(frames, "main"), std::string::npos);
    EXPECT_EQ(r.err.find("note: Some details"), std::string::npos);
}

TEST(BacktraceReport, OmittedFramesBetweenTwoPrintedRuns) {
    ProgramResult r = run_program("backtrace_report",
                                  {.args = {"middle", fixture_dir()}, .env = {"ZELK_BACKTRACE=1"}});
    ASSERT_EQ(r.exit_code, 101);
    auto lines = lines_of(r.err);
    size_t omitted = 0, count = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("[... omitted") == std::string::npos) continue;
        omitted = i;
        ++count;
    }
    ASSERT_EQ(count, 1u) << r.err;
    // hidden_one, hidden_two and end_callback, between the markers.
    EXPECT_EQ(lines[omitted], "      [... omitted 3 frames ...]");
    EXPECT_NE(lines[omitted - 2].find("begin_callback"), std::string::npos) << r.err;
    EXPECT_NE(lines[omitted + 1].find("visible_outer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hidden_"), std::string::npos);
}

TEST(BacktraceReport, CaptureFollowsTheLibrarySwitch) {
    struct Case {
        std::vector<std::string> env;
        const char* out;
    };
    const Case cases[] = {
        {{}, "status disabled\nstatus captured\n"},
        {{"ZELK_BACKTRACE=1"}, "status captured\nstatus captured\n"},
        {{"ZELK_BACKTRACE=0"}, "status disabled\nstatus captured\n"},
        {{"ZELK_LIB_BACKTRACE=0", "ZELK_BACKTRACE=1"}, "status disabled\nstatus captured\n"},
        {{"ZELK_LIB_BACKTRACE=1", "ZELK_BACKTRACE=0"}, "status captured\nstatus captured\n"},
        {{"ZELK_LIB_BACKTRACE=\xff", "ZELK_BACKTRACE=1"}, "status captured\nstatus captured\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
        ProgramResult r = run_program("backtrace_report", {.args = {"capture"}, .env = c.env});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(BacktraceReport, PanicWhilePrintingAbortsWithoutWaiting) {
    ProgramResult r = run_program("backtrace_report", {.args = {"panic_in_print"}});
    EXPECT_EQ(r.signal, SIGABRT);
    // The writer's panic is reported without a backtrace (this thread holds
    // the lock), then the walk refuses to be unwound.
    EXPECT_NE(r.err.find("panicked at w.zk:1:1:\nwriter failed\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot panic during the backtrace function\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("stack backtrace:\n   0:"), std::string::npos) << r.err;
}

}  // namespace
