#include "std/src/rt.hpp"

#include "alloc/src/alloc.hpp"
#include "panic_unwind/src/gcc.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/panicking.hpp"
#include "std/src/process.hpp"
#include "std/src/sync/once.hpp"
#include "std/src/sys/args/unix.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "std/src/sys/exit.hpp"
#include "std/src/sys/pal/unix/mod.hpp"
#include "std/src/sys/pal/unix/stack_overflow.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "std/src/thread/id.hpp"

namespace zelk::std::rt {

namespace {

// The steps of start-up before main, in their order.
void init(isize argc, const char* const* argv, u8 sigpipe) {
    thread::MAIN_THREAD_ID.store(thread::current::id::get_or_init().as_u64(),
                                 ::std::memory_order_relaxed);
    sys::pal::unix::sanitize_standard_fds();
    sys::pal::unix::reset_sigpipe(sigpipe);
    sys::pal::unix::stack_overflow::init();
    sys::args::unix::imp::init(argc, argv);
}

struct MainCall {
    Main main;
    i32 result;
};

// Destroys a caught payload. Its destructor may itself panic: then the first
// payload's memory is released, the second payload is kept (never destroyed)
// and the process aborts.
void drop_payload(core::any::AnyRef payload) {
    void* second = __zelkc::__zelk_try(
        [](void* p) {
            auto* r = static_cast<core::any::AnyRef*>(p);
            core::dyn::drop_in_place(*r);
        },
        &payload);
    const core::dyn::Header& h = payload.vtable->header;
    if (h.size != 0)
        alloc::alloc::Global::deallocate(
            static_cast<u8*>(payload.data),
            core::alloc::Layout::from_size_align_unchecked(h.size, h.align));
    if (second != nullptr) {
        (void)__zelkc::__zelk_panic_cleanup(second);
        panicking::panic_count::decrease();
        sys::stdio::unix::Stderr::write_all(
            "fatal runtime error: drop of the panic payload panicked, aborting\n");
        process::abort();
    }
}

// Runs the program's main under a catcher: a panic that leaves main becomes
// exit code 101.
isize run_main(Main main) {
    MainCall call{main, 0};
    void* exception = __zelkc::__zelk_try(
        [](void* p) {
            auto* c = static_cast<MainCall*>(p);
            // The frame where a short backtrace of the program stops.
            sys::backtrace::begin_short_backtrace(
                [c] { c->result = c->main.vtable->call(c->main.data); });
        },
        &call);
    if (exception == nullptr) return static_cast<isize>(call.result);
    core::any::AnyRef payload = __zelkc::__zelk_panic_cleanup(exception);
    panicking::panic_count::decrease();
    drop_payload(payload);
    return 101;
}

// A second caller waits for the first one's cleanup to finish; a cleanup
// that panicked leaves it poisoned, and later calls panic too.
constinit sync::Once RUNTIME_CLEANUP;

void cleanup_body() {
    // The alternate stack goes on every way out of the stream cleanup.
    struct ReleaseAltStack {
        ~ReleaseAltStack() { sys::pal::unix::stack_overflow::cleanup(); }
    } release;
    io::stdio::cleanup();
}

}  // namespace

namespace {

// A panic that escapes start-up or cleanup has been reported by the panic
// machinery already; the runtime cannot go on.
template <class F>
void or_rt_abort(F step) {
    void* exception = __zelkc::__zelk_try([](void* p) { (*static_cast<F*>(p))(); }, &step);
    if (exception == nullptr) return;
    (void)__zelkc::__zelk_panic_cleanup(exception);
    panicking::panic_count::decrease();
    handle_rt_panic();
}

}  // namespace

isize lang_start_internal(Main main, isize argc, const char* const* argv, u8 sigpipe) {
    or_rt_abort([&] { init(argc, argv, sigpipe); });
    isize code = run_main(main);
    or_rt_abort([] { cleanup(); });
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
