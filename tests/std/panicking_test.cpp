// The panic runtime's reports and verdicts, as a whole program shows them.
#include <gtest/gtest.h>

#include <csignal>

#include "support/program.hpp"

namespace {

// Follows a full report. In the "twice" row it comes after the first report and not after the
// second, so the hint is expected once in that run.
const std::string NOTE =
    "note: run with `ZELK_BACKTRACE=1` environment variable to display a backtrace\n";

// One run of the fixture program: mode is its sole argument, and out and err are compared byte for
// byte, so a row must spell out every newline.
struct Case {
    const char* mode;
    int exit_code;  // -1: killed by SIGABRT
    // The expected outputs; "{tid}" stands for the fixture's OS thread id.
    std::string out;
    std::string err;
};

// The search restarts at the front after each replacement, so the loop ends only because a tid
// does not itself contain "{tid}". The 5 is the length of that placeholder.
std::string with_tid(std::string s, const std::string& tid) {
    for (size_t at; (at = s.find("{tid}")) != std::string::npos;) s.replace(at, 5, tid);
    return s;
}

std::string report(const std::string& where, const std::string& msg) {
    return "\nthread 'main' ({tid}) panicked at " + where + ":\n" + msg + "\n";
}

TEST(Panics, Reports) {
    const Case cases[] = {
        {"text", 101, "", report("src/main.zk:3:5", "boom") + NOTE},
        {"args", 101, "", report("src/main.zk:4:9", "x = 5, y = true, z = 0xff") + NOTE},
        {"long", 101, "", report("src/main.zk:5:1", std::string(600, 'x') + "!") + NOTE},
        {"twice", 101, "caught, not panicking\n",
         report("a.zk:1:1", "first") + NOTE + report("a.zk:2:1", "second")},
        {"any", 101, "", report("b.zk:1:2", "Box<dyn Any>") + NOTE},
        {"hook", 101, "hook: panicked at c.zk:7:3:\nseen by the hook\n", ""},
        {"taken_default", 101, "", report("src/main.zk:3:5", "boom") + NOTE},
        {"hook_panics", -1, "",
         "panicked at d.zk:9:9:\ninner\nthread panicked while processing panic. aborting.\n"},
        {"set_hook_in_hook", -1, "",
         "panicked at library/std/src/panicking:144:9:\ncannot modify the panic hook from a "
         "panicking thread\nthread panicked while processing panic. aborting.\n"},
        {"nounwind", -1, "",
         report("library/core/src/panicking:225:5", "cannot unwind this") + NOTE +
             "thread caused non-unwinding panic. aborting.\n"},
        {"always_abort", -1, "", "aborting due to panic at e.zk:2:4:\nlate\n"},
        {"resume", 101, "", report("f.zk:1:1", "once") + NOTE},
        // The backtrace lock is this thread's own: the report, without the hint.
        {"under_lock", 101, "", report("g.zk:5:6", "while reporting")},
        {"empty_panic", 101, "", report("library/std/src/panicking:720:1", "explicit") + NOTE},
    };
    for (const auto& c : cases) {
        auto r = zelk_test::run_program("panics", {.args = {c.mode}});
        // rfind from position 0 can match nowhere but at the start, so this is a prefix test. It
        // is fatal because the slicing below relies on that prefix.
        ASSERT_EQ(r.out.rfind("tid ", 0), 0u) << c.mode << ": " << r.out;
        // For "tid 4711\nrest" the line end is at 8, so 8 - 4 = 4 characters from offset 4 give
        // "4711". What follows the newline is the mode's own output.
        std::string tid = r.out.substr(4, r.out.find('\n') - 4);
        std::string out = r.out.substr(r.out.find('\n') + 1);
        if (c.exit_code < 0) {
            EXPECT_EQ(r.signal, SIGABRT) << c.mode;
        } else {
            EXPECT_EQ(r.exit_code, c.exit_code) << c.mode;
        }
        EXPECT_EQ(out, c.out) << c.mode;
        EXPECT_EQ(r.err, with_tid(c.err, tid)) << c.mode;
    }
}

}  // namespace
