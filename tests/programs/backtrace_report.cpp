// Backtraces as a whole program sees them; argv[1] picks the scenario and
// argv[2], when given, is the directory to work in (for relative file names).
#include <string.h>
#include <unistd.h>

#include <string>

#include "alloc/src/fmt.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "entry.hpp"
#include "std/src/backtrace.hpp"
#include "std/src/sys/backtrace/mod.hpp"

namespace {

namespace zc = zelk::core::panicking;
namespace zb = zelk::std::backtrace;
namespace zsb = zelk::std::sys::backtrace;

void say(const std::string& s) { fixture::write_str(1, s.c_str()); }

// Each level does work of its own after the call, so that none of the calls
// is a tail call and every level keeps its frame.
volatile int sink;

[[gnu::noinline]] void panic_here() {
    zc::panic("deep", zelk::core::panic::Location(zelk::Str("src/main.zk"), 8, 2));
}

static inline __attribute__((always_inline)) void inlined_leaf() {
    sink = 1;
    panic_here();
    sink = 2;
}
static inline __attribute__((always_inline)) void inlined_mid() {
    sink = 3;
    inlined_leaf();
    sink = 4;
}
[[gnu::noinline]] void holds_inlined() {
    sink = 5;
    inlined_mid();
    sink = 6;
}

// The "middle" scenario: visible frames, hidden ones between the two
// markers, then visible ones again.
[[gnu::noinline]] void visible_inner() {
    holds_inlined();
    sink = 7;
}
extern "C" [[gnu::noinline]] void begin_callback(void*) {
    visible_inner();
    sink = 8;
}
[[gnu::noinline]] void hidden_one() {
    zsb::__zelk_begin_short_backtrace(begin_callback, nullptr);
    sink = 9;
}
[[gnu::noinline]] void hidden_two() {
    hidden_one();
    sink = 10;
}
extern "C" [[gnu::noinline]] void end_callback(void*) {
    hidden_two();
    sink = 11;
}
[[gnu::noinline]] void visible_outer() {
    zsb::__zelk_end_short_backtrace(end_callback, nullptr);
    sink = 12;
}

void print_capture(const zb::Backtrace& b) {
    const char* s = b.status() == zb::BacktraceStatus::Captured   ? "captured"
                    : b.status() == zb::BacktraceStatus::Disabled ? "disabled"
                                                                  : "unsupported";
    say(std::string("status ") + s + "\n");
}

int scenario(const char* mode) {
    if (strcmp(mode, "panic") == 0) {
        holds_inlined();
    } else if (strcmp(mode, "middle") == 0) {
        visible_outer();
    } else if (strcmp(mode, "capture") == 0) {
        print_capture(zb::Backtrace::capture());
        print_capture(zb::Backtrace::force_capture());
    } else if (strcmp(mode, "panic_in_print") == 0) {
        // A writer that panics in the middle of the stack, inside the walk
        // and with the backtrace lock held: the report must still come out
        // (without a backtrace), and the process must end, not wait.
        struct Panicky {
            int writes = 0;
            zelk::core::fmt::Result write_str(zelk::Str) {
                if (++writes == 3)
                    zc::panic("writer failed",
                              zelk::core::panic::Location(zelk::Str("w.zk"), 1, 1));
                return zelk::core::fmt::OK;
            }
        } w;
        auto guard = zsb::lock();
        auto f = zelk::core::fmt::Formatter::new_(w);
        (void)zsb::_print_fmt(f, zsb::PrintFmt::Full);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (argc > 2 && chdir(argv[2]) != 0) return 2;
    auto body = [mode]() -> int { return scenario(mode); };
    return fixture::start(body, argc, argv);
}
