/*
 * Draws thread identifiers from a process-wide atomic counter and caches the calling thread's own
 * in a thread-local, where 0 means none yet.
 */
#include "std/src/thread/id.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/panicking.hpp"

namespace zelk::std::thread {

constinit ::std::atomic<u64> MAIN_THREAD_ID{0};

namespace {
constinit ::std::atomic<u64> COUNTER{0};
// 0 until the thread's identifier is known.
constinit thread_local u64 ID = 0;

[[noreturn]] ZELK_COLD void exhausted() {
    core::panicking::panic("failed to generate unique thread ID: bitspace exhausted");
}
}  // namespace

ThreadId ThreadId::next_from(::std::atomic<u64>& counter) {
    u64 c = counter.load(::std::memory_order_relaxed);
    do {
        // Checked before adding, so a full counter stays at its maximum and later calls panic too,
        // rather than wrapping to 0. A failed exchange reloads c, so the check is repeated.
        if (c == ~u64{0}) exhausted();
    } while (!counter.compare_exchange_weak(c, c + 1, ::std::memory_order_relaxed));
    // c is the value before the add: a counter at 0 yields identifier 1.
    return ThreadId(c + 1);
}

ThreadId ThreadId::new_() { return next_from(COUNTER); }

core::fmt::Result fmt_debug(const ThreadId& id, core::fmt::Formatter& f) {
    u64 v = id.as_u64();
    return f.debug_tuple_field1_finish("ThreadId", core::fmt::DebugRef::of(v));
}

u64 current::id::get() { return ID; }

void current::id::set(ThreadId id) { ID = id.as_u64(); }

ThreadId current::id::get_or_init() {
    if (ID == 0) ID = ThreadId::new_().as_u64();
    return ThreadId::from_u64(ID);
}

}  // namespace zelk::std::thread
