#include "std/src/rt.hpp"

#include "std/src/process.hpp"
#include "std/src/sync/once.hpp"
#include "std/src/sys/args/unix.hpp"
#include "std/src/sys/exit.hpp"
#include "std/src/sys/pal/unix/mod.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "std/src/thread/id.hpp"

namespace zelk::std::rt {

namespace {

// Until panics unwind, a panic anywhere ends in the handler's abort, so each of
// these steps either completes or takes the process down with its message.
void init(isize argc, const char* const* argv, u8 sigpipe) {
    thread::MAIN_THREAD_ID.store(thread::current::id::get_or_init().as_u64(),
                                 ::std::memory_order_relaxed);
    sys::pal::unix::sanitize_standard_fds();
    sys::pal::unix::reset_sigpipe(sigpipe);
    // Stack-overflow detection for the main thread is installed here.
    sys::args::unix::imp::init(argc, argv);
}

// Runs the program's main. Catching its panic (exit code 101) comes with the
// unwinding runtime; until then a panic in main aborts in the panic handler.
isize run_main(Main main) { return static_cast<isize>(main.vtable->call(main.data)); }

// A second caller waits for the first one's cleanup to finish; a cleanup
// that panicked leaves it poisoned, and later calls panic too.
constinit sync::Once RUNTIME_CLEANUP;

void cleanup_body() {
    // 1. Standard-output cleanup (flush, then unbuffered) joins here.
    // 2. Release of the main thread's alternate signal stack joins here.
}

}  // namespace

isize lang_start_internal(Main main, isize argc, const char* const* argv, u8 sigpipe) {
    init(argc, argv, sigpipe);
    isize code = run_main(main);
    cleanup();
    sys::exit::unique_thread_exit();
    return code;
}

void cleanup() { RUNTIME_CLEANUP.call_once(cleanup_body); }

void handle_rt_panic() {
    sys::stdio::unix::Stderr::write_all(
        "fatal runtime error: initialization or cleanup bug, aborting\n");
    process::abort();
}

}  // namespace zelk::std::rt
