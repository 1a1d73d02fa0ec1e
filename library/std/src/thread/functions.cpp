/*
 * Forwards sleeping, yielding and the processor count to the platform layer, and parking to the
 * current thread's handle. Parking runs under a PanicGuard: the normal path disarms it with
 * forget(), so its destructor aborts only when a panic unwinds past that call.
 */
#include "std/src/thread/functions.hpp"

#include "std/src/sys/thread/unix.hpp"
#include "std/src/sys/thread/unix/parallelism.hpp"
#include "std/src/sys/thread_local/mod.hpp"
#include "std/src/thread/current.hpp"

namespace zelk::std::thread::functions {

PanicGuard::~PanicGuard() {
    if (armed)
        sys::thread_local_::rtabort("an irrecoverable error occurred while synchronizing threads");
}

void park() {
    PanicGuard guard;
    current::current().park();
    guard.forget();
}

void park_timeout(Duration d) {
    PanicGuard guard;
    current::current().park_timeout(d);
    guard.forget();
}

// 1500 ms becomes 1 s and 500,000,000 ns, keeping the nanosecond part below one second.
void park_timeout_ms(u32 ms) { park_timeout(Duration::new_(ms / 1000, (ms % 1000) * 1'000'000)); }

void sleep(Duration d) { sys::thread::unix::sleep(d); }

void sleep_ms(u32 ms) { sleep(Duration::new_(ms / 1000, (ms % 1000) * 1'000'000)); }

void sleep_until(time::Instant deadline) { sys::thread::unix::sleep_until(deadline.as_timespec()); }

void yield_now() { sys::thread::unix::yield_now(); }

io::Result<core::num::NonZero<usize>> available_parallelism() {
    return sys::thread::unix::available_parallelism();
}

}  // namespace zelk::std::thread::functions
