#include "std/src/sys/thread/unix.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/thread/lifecycle.hpp"

namespace zelk::std::sys::thread::unix {

namespace {

using core::panicking::assert_failed;
using core::panicking::AssertKind;
using io::error::Error;

static_assert(sizeof(pthread_t) == sizeof(unsigned long));

void assert_zero(int r, const core::panic::Location& loc = ::std::source_location::current()) {
    if (r != 0) assert_failed(AssertKind::Eq, r, 0, nullptr, loc);
}

using MinStackFn = usize (*)(const pthread_attr_t*);
// 1: not looked up yet; 0: not available; otherwise the function.
constinit ::std::atomic<usize> MIN_STACK_FN{1};

}  // namespace

usize min_stack_size(const void* attr) {
    usize f = MIN_STACK_FN.load(::std::memory_order_acquire);
    if (f == 1) {
        f = reinterpret_cast<usize>(::dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
        MIN_STACK_FN.store(f, ::std::memory_order_release);
    }
    if (f == 0) return PTHREAD_STACK_MIN_FALLBACK;
    return reinterpret_cast<MinStackFn>(f)(static_cast<const pthread_attr_t*>(attr));
}

Result<Thread, Error> Thread::new_(usize stack, ::zelk::std::thread::lifecycle::ThreadInit* init) {
    pthread_attr_t attr;
    assert_zero(::pthread_attr_init(&attr));
    usize size = stack;
    if (usize min = min_stack_size(&attr); size < min) size = min;
    int r = ::pthread_attr_setstacksize(&attr, size);
    if (r != 0) {
        if (r != EINVAL) assert_failed(AssertKind::Eq, r, EINVAL);
        // Some C libraries want whole pages.
        usize page = static_cast<usize>(::sysconf(_SC_PAGESIZE));
        size = (size + page - 1) & ~(page - 1);
        if (size < stack || ::pthread_attr_setstacksize(&attr, size) != 0) {
            assert_zero(::pthread_attr_destroy(&attr));
            ::zelk::std::thread::lifecycle::drop_init(init);
            return Err(Error::from_static_message(io::error::const_error::INVALID_STACK_SIZE));
        }
    }
    pthread_t native;
    r = ::pthread_create(&native, &attr, ::zelk::std::thread::lifecycle::thread_start, init);
    assert_zero(::pthread_attr_destroy(&attr));
    if (r != 0) {
        ::zelk::std::thread::lifecycle::drop_init(init);
        return Err(Error::from_raw_os_error(r));
    }
    return Ok(Thread(native));
}

void Thread::join() && {
    live_ = false;
    int r = ::pthread_join(id_, nullptr);
    if (r != 0) {
        Error e = Error::from_raw_os_error(r);
        core::panicking::panic_fmt(core::fmt::format_args<"failed to join thread: {}">(e));
    }
}

void Thread::detach() {
    live_ = false;
    ::pthread_detach(id_);
}

void set_name(const char* name) {
    char buf[16] = {};
    for (usize i = 0; i < 15 && name[i] != 0; ++i) buf[i] = name[i];
    (void)::pthread_setname_np(::pthread_self(), buf);
}

void yield_now() { ::sched_yield(); }

void sleep(core::time::Duration d) {
    u64 secs = d.as_secs();
    long nsecs = static_cast<long>(d.subsec_nanos());
    while (secs > 0 || nsecs > 0) {
        timespec ts;
        ts.tv_sec = static_cast<time_t>(secs > static_cast<u64>(INT64_MAX) ? INT64_MAX : secs);
        ts.tv_nsec = nsecs;
        secs -= static_cast<u64>(ts.tv_sec);
        int r = ::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts);
        if (r != 0) {
            if (r != EINTR) assert_failed(AssertKind::Eq, r, EINTR);
            secs += static_cast<u64>(ts.tv_sec);
            nsecs = ts.tv_nsec;
        } else {
            nsecs = 0;
        }
    }
}

void sleep_until(pal::unix::time::Timespec deadline) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline.tv_sec);
    ts.tv_nsec = static_cast<long>(deadline.tv_nsec);
    for (;;) {
        int r = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (r == 0) return;
        if (r == EINTR) continue;
        core::fmt::Arguments msg = core::fmt::format_args<
            "timespec is in range,\n                         clockid is valid and kernel should "
            "support it">();
        assert_failed(AssertKind::Eq, r, 0, &msg);
    }
}

}  // namespace zelk::std::sys::thread::unix
