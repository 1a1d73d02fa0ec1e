#include "std/src/sys/backtrace/mod.hpp"

#include <errno.h>

#include <atomic>

#include "std/src/sys/sync/mutex/futex.hpp"

namespace zelk::std::sys::backtrace {

// The empty asm after the call keeps the call from becoming a jump, so the
// marker frame stays on the stack while `f` runs.
[[gnu::noinline]] void __zelk_end_short_backtrace(void (*f)(void*), void* data) {
    f(data);
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void __zelk_begin_short_backtrace(void (*f)(void*), void* data) {
    f(data);
    asm volatile("" ::: "memory");
}

namespace {
constinit sync::mutex::futex::Mutex LOCK;
// The holder's errno address (distinct for every live thread), or null.
constinit ::std::atomic<void*> OWNER{nullptr};

void* me() { return static_cast<void*>(__errno_location()); }
}  // namespace

BacktraceLock lock() {
    LOCK.lock();
    OWNER.store(me(), ::std::memory_order_relaxed);
    return BacktraceLock(true);
}

BacktraceLock try_lock() {
    if (!LOCK.try_lock()) return BacktraceLock(false);
    OWNER.store(me(), ::std::memory_order_relaxed);
    return BacktraceLock(true);
}

void BacktraceLock::release() {
    OWNER.store(nullptr, ::std::memory_order_relaxed);
    LOCK.unlock();
}

// Only the holder itself can see its own address here, so a relaxed load
// answers exactly for the calling thread.
bool held_by_current_thread() { return OWNER.load(::std::memory_order_relaxed) == me(); }

}  // namespace zelk::std::sys::backtrace
