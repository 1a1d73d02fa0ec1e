// Threads as a whole program sees them; argv[1] picks the scenario.
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core/src/panicking.hpp"
#include "entry.hpp"
#include "std/src/panicking.hpp"
#include "std/src/thread/mod.hpp"

namespace {

namespace zt = zelk::std::thread;
namespace zc = zelk::core::panicking;

// Only the pointer from c_str() is passed on, so the length is lost and text after an embedded NUL
// would not be printed.
void say(const std::string& s) { fixture::write_str(1, s.c_str()); }

// Copies by pointer and length, because a Str carries its own length and need not end in a NUL.
std::string str(zelk::Str s) { return std::string(s.ptr, s.len); }

// The quotes keep a thread really named none, printed as 'none', apart from a thread without a
// name.
std::string name_of(const zelk::Option<zelk::Str>& n) {
    return n.is_some() ? "'" + str(*n) + "'" : "none";
}

// Takes the join result by value, so an error payload stays owned here while its text is borrowed
// through as_ref() and copied for printing.
template <class R>
void report_join(R r) {
    if (r.is_ok()) {
        say("joined ok\n");
    } else {
        say("joined with payload '" +
            str(zelk::std::panicking::payload_as_str(r.error().as_ref())) + "'\n");
    }
}

// A mode that matches no branch, the empty string included, prints nothing and returns 0.
int scenario(const char* mode) {
    if (strcmp(mode, "panic_named") == 0 || strcmp(mode, "panic_unnamed") == 0) {
        zt::Builder b;
        // name() is called on an rvalue and gives the builder back, so the result has to be
        // assigned to b before spawn uses it.
        if (strcmp(mode, "panic_named") == 0) b = std::move(b).name("worker");
        auto h = std::move(b)
                     .spawn([] {
                         // Has to come before the panic, since nothing after it in this closure
                         // runs.
                         say("tid " + std::to_string(::gettid()) + "\n");
                         zc::panic("worker failed",
                                   zelk::core::panic::Location(zelk::Str("src/worker.zk"), 4, 7));
                     })
                     .expect("spawn");
        // The child's panic arrives here as an error value, so the main thread carries on and can
        // check below that its own panicking state is unaffected.
        report_join(std::move(h).join());
        say(std::string("main panicking ") + (zelk::std::panicking::panicking() ? "yes" : "no") +
            "\n");
    } else if (strcmp(mode, "main_identity") == 0) {
        // Before anything else asks for an identifier: the main thread's is 1.
        zt::Thread me = zt::current::current();
        say("main id " + std::to_string(me.id().as_u64()) + " name " + name_of(me.name()) + "\n");
        auto h = zt::spawn([] {
            zt::Thread t = zt::current::current();
            say("child id " + std::to_string(t.id().as_u64()) + " name " + name_of(t.name()) +
                "\n");
        });
        (void)std::move(h).join();
        // The OS name of the main thread is left to the OS.
    } else if (strcmp(mode, "main_panics") == 0) {
        say("tid " + std::to_string(::gettid()) + "\n");
        zc::panic("main failed", zelk::core::panic::Location(zelk::Str("src/main.zk"), 2, 3));
    } else if (strcmp(mode, "escape_start_routine") == 0) {
        // A panic that escapes a thread's boxed routine cannot unwind further.
        zt::lifecycle::ThreadInit* init = zt::lifecycle::new_init(
            zt::Thread::new_unnamed(zt::ThreadId::new_()), zt::lifecycle::box_fn_once([] {
                zc::panic("escaped", zelk::core::panic::Location(zelk::Str("e.zk"), 1, 1));
            }));
        // Starts the platform thread directly instead of through Builder::spawn, so the boxed
        // closure's panic is not turned into a join result as in the panic scenarios above.
        auto native = zelk::std::sys::thread::unix::Thread::new_(1 << 20, init);
        std::move(native).expect("spawn").join();
        // Printed only if the process outlives the join, which makes a missing abort visible in
        // the output.
        say("not reached\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    return fixture::start([mode]() -> int { return scenario(mode); }, argc, argv);
}
