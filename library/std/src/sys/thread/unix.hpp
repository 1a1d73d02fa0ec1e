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

// An OS thread (`pthread_t`); dropping it detaches the thread.
class Thread {
public:
    // Takes ownership of `init` in every case: the new thread's start
    // routine frees it, or it is dropped here when creation fails.
    ZELK_EXPORT static Result<Thread, io::error::Error> new_(
        usize stack, ::zelk::std::thread::lifecycle::ThreadInit* init);

    Thread(Thread&& o) : id_(o.id_), live_(::std::exchange(o.live_, false)) {}
    Thread& operator=(Thread&&) = delete;
    Thread(const Thread&) = delete;
    ~Thread() {
        if (live_) detach();
    }

    // `pthread_join`; a failure panics with "failed to join thread: {}".
    ZELK_EXPORT void join() &&;
    unsigned long id() const { return id_; }
    // Gives up the thread without detaching it.
    unsigned long into_id() && {
        live_ = false;
        return id_;
    }

private:
    Thread(unsigned long id) : id_(id), live_(true) {}
    ZELK_EXPORT void detach();
    unsigned long id_;  // pthread_t
    bool live_;
};

// The minimum stack of a new thread: `__pthread_get_minstack` when the C
// library has it, else the fallback.
ZELK_EXPORT usize min_stack_size(const void* attr);

// Names the calling OS thread with the first 15 bytes of `name`.
ZELK_EXPORT void set_name(const char* name);

ZELK_EXPORT void yield_now();
ZELK_EXPORT void sleep(core::time::Duration d);
ZELK_EXPORT void sleep_until(pal::unix::time::Timespec deadline);

}  // namespace zelk::std::sys::thread::unix
