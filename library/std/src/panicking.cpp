// The panic handler for the freestanding layer's entry points. Until the
// unwinding runtime exists it reports the panic on standard error in the
// default hook's form and aborts.
#include <stdlib.h>

#include "std/src/panicking.hpp"

#include "core/src/panicking.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "std/src/thread/id.hpp"

namespace zelk::__zelkc {

void zelk_begin_unwind(const core::panic::panic_info::PanicInfo* info) {
    using std::sys::stdio::unix::Stderr;
    u64 id = std::thread::current::id::get_or_init().as_u64();
    bool is_main = id == std::thread::MAIN_THREAD_ID.load(::std::memory_order_relaxed);
    Stderr::write_all("\nthread '");
    Stderr::write_all(is_main ? Str("main") : Str("<unnamed>"));
    Stderr::write_all("' (");
    Stderr::write_decimal(id);
    Stderr::write_all(") panicked at ");
    Stderr::write_all(info->location->file);
    Stderr::write_all(":");
    Stderr::write_decimal(info->location->line);
    Stderr::write_all(":");
    Stderr::write_decimal(info->location->col);
    Stderr::write_all(":\n");
    Stderr::write_all(info->message);
    Stderr::write_all("\n");
    ::abort();
}

}  // namespace zelk::__zelkc

namespace zelk::std::panicking::panic_count {

constinit ::std::atomic<u64> GLOBAL_PANIC_COUNT{0};

namespace {
struct ThreadPanicState {
    usize count;
    bool hook_running;
};
constinit thread_local ThreadPanicState THREAD_PANIC_STATE{0, false};
}  // namespace

Option<MustAbort> increase(bool run_panic_hook) {
    u64 old = GLOBAL_PANIC_COUNT.fetch_add(1, ::std::memory_order_relaxed);
    if ((old & ALWAYS_ABORT_FLAG) != 0) return Some(MustAbort::AlwaysAbort);
    ThreadPanicState& s = THREAD_PANIC_STATE;
    if (s.hook_running) return Some(MustAbort::PanicInHook);
    s.hook_running = run_panic_hook;
    s.count += 1;
    return None;
}

void decrease() {
    GLOBAL_PANIC_COUNT.fetch_sub(1, ::std::memory_order_relaxed);
    ThreadPanicState& s = THREAD_PANIC_STATE;
    s.count -= 1;
    s.hook_running = false;
}

void finished_panic_hook() { THREAD_PANIC_STATE.hook_running = false; }

usize get_count() { return THREAD_PANIC_STATE.count; }

bool is_zero_slow_path() { return THREAD_PANIC_STATE.count == 0; }

}  // namespace zelk::std::panicking::panic_count
