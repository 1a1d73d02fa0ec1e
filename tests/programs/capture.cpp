// Output capture from a whole process; argv[1] names the scenario. Each
// scenario ends by writing what the capture holds as "captured:[...]" on
// standard output through a raw write.
#include <string.h>

#include <string>
#include <thread>

#include "entry.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/panic.hpp"

namespace zio = zelk::std::io;
namespace stdio = zelk::std::io::stdio;
using stdio::LocalStream;
using zelk::core::fmt::format_args;

namespace {

// Runs one output-capture scenario and reports what the capture collected. main passes run to
// fixture::start; run makes a stream, installs it with set_output_capture, prints, and in most
// scenarios removes it again by passing None, after which dump writes out the buffer. The thread
// scenarios join before the dump, so the buffer is complete by then.
LocalStream new_capture() { return LocalStream::make(); }

void dump(const LocalStream& c) {
    auto g = c->lock();
    // An error from lock still carries the guard, so the contents are shown in both cases.
    auto guard = g.is_ok() ? std::move(g.value()) : std::move(g.error()).into_inner();
    std::string s(reinterpret_cast<const char*>(guard->as_ptr()), guard->len());
    fixture::write_str(1, ("captured:[" + s + "]").c_str());
}

// Prints while it is being printed.
struct Nested {};
// Starts a second _print while the outer one is still formatting, then adds its own "+" to the
// outer text, which becomes "<+>".
zelk::core::fmt::Result fmt_display(const Nested&, zelk::core::fmt::Formatter& f) {
    zio::_print(format_args<"inner;">());
    return f.write_str("+");
}

// Registered before the capture slot, so it runs after the slot is gone.
LocalStream* late_capture = nullptr;
struct LateUser {
    bool armed = false;
    ~LateUser() {
        // late_capture is null until the one scenario that arms this object, so an unarmed one
        // must return before using it.
        if (!armed) return;
        zio::_print(format_args<"late print\n">());
        auto r = stdio::try_set_output_capture(zelk::Some(*late_capture));
        fixture::write_str(1, r.is_err() ? "try: AccessError\n" : "try: ok\n");
        // A destructor is noexcept by default, so a panic unwinding out of it would end the
        // process; it is caught here and reported instead.
        auto p = zelk::std::panic::catch_unwind(
            [] { (void)stdio::set_output_capture(zelk::Some(*late_capture)); });
        fixture::write_str(1, p.is_err() ? "set: panicked\n" : "set: returned\n");
    }
};
thread_local LateUser late_user;

int run(const char* mode) {
    LocalStream cap = new_capture();
    if (strcmp(mode, "print_and_eprint") == 0) {
        (void)stdio::set_output_capture(zelk::Some(cap));
        zio::_print(format_args<"out {}\n">(1));
        zio::_eprint(format_args<"err {}\n">(2));
        (void)stdio::set_output_capture(zelk::None);
        // Printed after the capture is removed, so it belongs on the real standard output and not
        // between the brackets.
        zio::_print(format_args<"real\n">());
    } else if (strcmp(mode, "nested") == 0) {
        (void)stdio::set_output_capture(zelk::Some(cap));
        zio::_print(format_args<"<{}>\n">(Nested{}));
        (void)stdio::set_output_capture(zelk::None);
    } else if (strcmp(mode, "other_thread") == 0) {
        (void)stdio::set_output_capture(zelk::Some(cap));
        // Joining at once fixes the order of the two prints.
        std::thread([] { zio::_print(format_args<"from thread\n">()); }).join();
        zio::_print(format_args<"main\n">());
        (void)stdio::set_output_capture(zelk::None);
    } else if (strcmp(mode, "panic_report") == 0) {
        (void)stdio::set_output_capture(zelk::Some(cap));
        auto r = zelk::std::panic::catch_unwind([] {
            zelk::core::panicking::panic("boom", zelk::core::panic::Location{"f.z", 1, 2});
        });
        if (r.is_ok()) return 2;
        zio::_print(format_args<"after\n">());
        (void)stdio::set_output_capture(zelk::None);
    } else if (strcmp(mode, "panic_report_thread") == 0) {
        std::thread([&cap] {
            (void)stdio::set_output_capture(zelk::Some(cap));
            (void)zelk::std::panic::catch_unwind([] {
                zelk::core::panicking::panic("in thread", zelk::core::panic::Location{"t.z", 3, 4});
            });
        }).join();
    } else if (strcmp(mode, "after_slot_destroyed") == 0) {
        // The pointer stays valid because cap outlives the thread, which is joined below.
        late_capture = &cap;
        std::thread([&cap] {
            late_user.armed = true;  // registers its destructor first
            (void)stdio::set_output_capture(zelk::Some(cap));
            zio::_print(format_args<"captured print\n">());
        }).join();
        // Once the thread has ended, cap must be the sole reference: the slot and the late
        // attempts to install it have to have released theirs.
        fixture::write_str(1, LocalStream::strong_count(cap) == 1 ? "refs: 1\n" : "refs: leaked\n");
    }
    dump(cap);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    return fixture::start([mode]() -> int { return run(mode); }, argc, argv);
}
