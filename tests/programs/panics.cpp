// Panics as a whole program sees them; argv[1] picks the scenario. Each
// scenario first prints its OS thread id ("tid N") so that the test can
// expect the exact report.
#include <string.h>
#include <unistd.h>

#include <string>

#include "alloc/src/string.hpp"
#include "core/src/fmt/rt.hpp"
#include "core/src/panicking.hpp"
#include "entry.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "support/payload.hpp"

namespace {

namespace zp = zelk::std::panicking;
namespace zc = zelk::core::panicking;

// Goes out at once with no buffer, so it is not lost if a panic then ends the process. Text after
// an embedded NUL would be cut off, because write_str measures with strlen.
void say(const std::string& s) { fixture::write_str(1, s.c_str()); }

int scenario(const char* mode) {
    say("tid " + std::to_string(::gettid()) + "\n");
    if (strcmp(mode, "text") == 0) {
        // The location is made up and fixed, so the expected report does not change when lines
        // move in this source.
        zc::panic("boom", zelk::core::panic::Location(zelk::Str("src/main.zk"), 3, 5));
    } else if (strcmp(mode, "args") == 0) {
        // The message becomes "x = 5, y = true, z = 0xff": the # in the last placeholder adds the
        // 0x prefix.
        zc::panic_fmt(zelk::core::fmt::format_args<"x = {}, y = {:?}, z = {:#x}">(5, true, 255),
                      zelk::core::panic::Location(zelk::Str("src/main.zk"), 4, 9));
    } else if (strcmp(mode, "long") == 0) {
        // A report longer than the header's stack buffer.
        static const std::string text(600, 'x');
        // 600 letters and the "!" make a message of 601 bytes.
        zc::panic_fmt(zelk::core::fmt::format_args<"{}!">(zelk::Str(text.data(), text.size())),
                      zelk::core::panic::Location(zelk::Str("src/main.zk"), 5, 1));
    } else if (strcmp(mode, "twice") == 0) {
        // Both reports; the hint only after the first.
        auto r = zelk::std::panic::catch_unwind(
            [] { zc::panic("first", zelk::core::panic::Location(zelk::Str("a.zk"), 1, 1)); });
        // Both must hold: the panic arrived as an error, and this thread no longer counts as
        // panicking. This is checked before the second panic, which nothing here catches.
        say(r.is_err() && !zp::panicking() ? "caught, not panicking\n" : "wrong\n");
        zc::panic("second", zelk::core::panic::Location(zelk::Str("a.zk"), 2, 1));
    } else if (strcmp(mode, "any") == 0) {
        zelk_test::TestPayload<int> p{3};
        // The payload is an int, not text, and p stays alive in this frame during the call.
        zp::panic_with_hook(p.as_payload(), zelk::core::panic::Location(zelk::Str("b.zk"), 1, 2),
                            true, false);
    } else if (strcmp(mode, "hook") == 0) {
        // The hook renders the panic info into a string first and hands it over in one piece, so
        // the output starts with "hook: ".
        zp::set_hook(zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo& info) {
            // Adapter that lets the formatter append to a String. It only borrows s, so s must
            // outlive it.
            struct W {
                zelk::alloc::string::String* s;
                zelk::core::fmt::Result write_str(zelk::Str t) {
                    s->push_str(t);
                    return zelk::core::fmt::OK;
                }
            };
            zelk::alloc::string::String s;
            W w{&s};
            (void)zelk::core::fmt::write(w, zelk::core::fmt::format_args<"hook: {}\n">(info));
            // A Str is a pointer and a length; the copy adds the terminating NUL that write_str
            // needs.
            fixture::write_str(1, std::string(s.as_str().ptr, s.as_str().len).c_str());
        }));
        zc::panic("seen by the hook", zelk::core::panic::Location(zelk::Str("c.zk"), 7, 3));
    } else if (strcmp(mode, "taken_default") == 0) {
        // The default hook, taken out and put back as a boxed callable.
        zp::set_hook(zp::take_hook());
        // Same message and location as "text", so the two reports can be compared directly.
        zc::panic("boom", zelk::core::panic::Location(zelk::Str("src/main.zk"), 3, 5));
    } else if (strcmp(mode, "hook_panics") == 0) {
        zp::set_hook(zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo&) {
            // Runs while "outer" is still being reported; the different line numbers, 9 and 1,
            // tell the two panics apart.
            zc::panic("inner", zelk::core::panic::Location(zelk::Str("d.zk"), 9, 9));
        }));
        zc::panic("outer", zelk::core::panic::Location(zelk::Str("d.zk"), 1, 1));
    } else if (strcmp(mode, "set_hook_in_hook") == 0) {
        zp::set_hook(zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo&) {
            // Replaces the hook from inside the running hook. The new one is empty and would print
            // nothing.
            zp::set_hook(
                zelk::std::panic::hook_from([](const zelk::std::panic::PanicHookInfo&) {}));
        }));
        zc::panic("outer", zelk::core::panic::Location(zelk::Str("d.zk"), 1, 1));
    } else if (strcmp(mode, "nounwind") == 0) {
        zc::panic_nounwind("cannot unwind this");
    } else if (strcmp(mode, "always_abort") == 0) {
        // fetch_or sets only the flag's bits and leaves the rest of the counter as it was. It must
        // come before the panic to affect it.
        zp::panic_count::GLOBAL_PANIC_COUNT.fetch_or(zp::panic_count::ALWAYS_ABORT_FLAG);
        zc::panic("late", zelk::core::panic::Location(zelk::Str("e.zk"), 2, 4));
    } else if (strcmp(mode, "resume") == 0) {
        auto r = zelk::std::panic::catch_unwind(
            [] { zc::panic("once", zelk::core::panic::Location(zelk::Str("f.zk"), 1, 1)); });
        // The caught payload is moved out of r and thrown on, so r must not be used afterwards;
        // the check keeps unwrap from meeting a success.
        if (r.is_err()) zp::resume_unwind(std::move(r).err().unwrap());
    } else if (strcmp(mode, "under_lock") == 0) {
        // As if the panic came while this thread resolved a backtrace.
        auto guard = zelk::std::sys::backtrace::lock();
        // The guard is still in scope, so this thread holds the lock while it panics.
        zc::panic("while reporting", zelk::core::panic::Location(zelk::Str("g.zk"), 5, 6));
    } else if (strcmp(mode, "empty_panic") == 0) {
        zp::EMPTY_PANIC(zelk::Str("explicit"));
    }
    // An unknown mode ends here with code 0, having printed only its tid line.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    auto body = [mode]() -> int { return scenario(mode); };
    return fixture::start(body, argc, argv);
}
