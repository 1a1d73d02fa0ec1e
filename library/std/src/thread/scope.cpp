/*
 * Keeps the panic that ends `scope` and the debug text of `Scope` out of line; the panic is
 * reached only once the running count was seen at 0.
 */
#include "std/src/thread/scope.hpp"

#include "core/src/fmt/builders.hpp"
#include "core/src/panicking.hpp"

namespace zelk::std::thread {

void scope_::a_scoped_thread_panicked(SourceLocation loc) {
    core::panicking::panic("a scoped thread panicked", core::panic::Location(loc));
}

core::fmt::Result fmt_debug(const Scope& s, core::fmt::Formatter& f) {
    // Relaxed is enough for a printed snapshot; the two loads may straddle a thread's end.
    usize running = s.data().num_running_threads.load(::std::memory_order_relaxed);
    bool panicked = s.data().a_thread_panicked.load(::std::memory_order_relaxed);
    auto b = f.debug_struct("Scope");
    b.field("num_running_threads", running);
    b.field("a_thread_panicked", panicked);
    b.field("main_thread", s.data().main_thread);
    return b.finish_non_exhaustive();
}

}  // namespace zelk::std::thread
