// POSIX threads: creation with a stack size, naming, join and detach, and the
// sleeping and yielding calls.
#pragma once

#include <utility>

#include "core/src/result.hpp"
#include "core/src/time.hpp"
#include "std/src/io/error.hpp"
#include "std/src/sys/pal/unix/time.hpp"

namespace zelk::std::thread::lifecycle {
struct ThreadInit;
}

namespace zelk::std::sys::thread::unix {

// The fallback minimum stack (the platform's PTHREAD_STACK_MIN) when the C
// library cannot say what a thread needs.
#if defined(__aarch64__)
inline constexpr usize PTHREAD_STACK_MIN_FALLBACK = 0x20000;
#else
inline constexpr usize PTHREAD_STACK_MIN_FALLBACK = 0x4000;
#endif

// A thread stack that the library maps itself: from its lowest address a
// guard page, the thread's alternate signal stack, the thread stack's guard
// page, then the thread stack. Knowing the layout, the new thread records its
// guard range without asking the C library, and its alternate stack lives
// exactly as long as the stack: nothing to disable or unmap when it ends.
struct Stack {
    u8* map = nullptr;
    usize len = 0;
};

// Where a new thread finds its guard range and alternate stack.
struct StackInfo {
    usize guard_start = 0, guard_end = 0;
    void* altstack = nullptr;
};

// An OS thread (`pthread_t`) on a stack of the library's; dropping it
// detaches the thread. A detached thread is joined later, without blocking,
// by a later spawn, so that its stack can be reused or unmapped once the
// thread is gone.
class Thread {
public:
    // Takes ownership of `init` in every case: the new thread's start
    // routine frees it, or it is dropped here when creation fails.
    ZELK_EXPORT static Result<Thread, ::zelk::std::io::error::Error> new_(
        usize stack, ::zelk::std::thread::lifecycle::ThreadInit* init);

    Thread(Thread&& o) : id_(o.id_), stack_(o.stack_), live_(::std::exchange(o.live_, false)) {}
    Thread& operator=(Thread&&) = delete;
    Thread(const Thread&) = delete;
    ~Thread() {
        if (live_) detach();
    }

    // `pthread_join`; a failure panics with "failed to join thread: {}".
    ZELK_EXPORT void join() &&;
    unsigned long id() const { return id_; }

private:
    Thread(unsigned long id, Stack stack) : id_(id), stack_(stack), live_(true) {}
    ZELK_EXPORT void detach();
    unsigned long id_;  // pthread_t
    Stack stack_;
    bool live_;
};

// The guard range and alternate stack of a thread on `stack`.
ZELK_EXPORT StackInfo stack_info(Stack stack);

// Stacks kept for reuse, and detached threads not yet joined, for tests.
struct PoolCounts {
    usize cached, cached_bytes, detached;
};
ZELK_EXPORT PoolCounts pool_counts();

// The minimum stack of a new thread: `__pthread_get_minstack` when the C
// library has it, else the fallback.
ZELK_EXPORT usize min_stack_size(const void* attr);

// Names the calling OS thread with the first 15 bytes of `name`.
ZELK_EXPORT void set_name(const char* name);

ZELK_EXPORT void yield_now();
ZELK_EXPORT void sleep(core::time::Duration d);
ZELK_EXPORT void sleep_until(pal::unix::time::Timespec deadline);

}  // namespace zelk::std::sys::thread::unix
