#include "std/src/sys/thread/unix.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/sys/pal/unix/stack_overflow.hpp"
#include "std/src/sys/sync/mutex/futex.hpp"
#include "std/src/thread/lifecycle.hpp"

namespace zelk::std::sys::thread::unix {

namespace {

using core::panicking::assert_failed;
using core::panicking::AssertKind;
using io::error::Error;

static_assert(sizeof(pthread_t) == sizeof(unsigned long));

void assert_zero(int r, const core::panic::Location& loc = SourceLocation::current()) {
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

namespace {

using pal::unix::stack_overflow::page_size;

// Bytes below the thread stack: the alternate stack's guard page, the
// alternate stack, the thread stack's guard page.
usize below_stack() {
    usize page = page_size();
    usize alt = (pal::unix::stack_overflow::sigstack_size() + page - 1) & ~(page - 1);
    return page + alt + page;
}

// Ended threads' stacks, kept mapped (and so without the page faults of a
// fresh mapping, or the processor-wide flushes of unmapping) for the next
// threads; a stack is kept with the pages its thread touched, so only a few
// are. A detached thread's stack is free once the kernel no longer knows the
// thread: it leaves the thread table only after its last use of the stack
// (clearing the C library's thread id word, which lives there). A later
// spawn checks for that.
struct Pending {
    u32 tid;
    Stack stack;
    u64 serial;  // tells entries for the same mapping apart
};

constexpr usize STACK_CACHE_LEN = 8;
// Mapped bytes kept at most: kept stacks count against the system's commit
// limit whether or not their pages were touched.
constexpr usize STACK_CACHE_BYTES = 40 << 20;
// Detached threads checked per spawn, from a rotating position, so that many
// long-running ones cost every spawn only a bounded amount.
constexpr usize PROBES_PER_SPAWN = 4;

struct Pool {
    sync::mutex::futex::Mutex lock;
    Stack free[STACK_CACHE_LEN];
    usize nfree, free_bytes;
    Pending* pending;  // from the system allocator, like the thread records
    usize npending, cap, cursor;
    u64 next_serial;
    // `npending != 0`, readable without the lock as a hint.
    ::std::atomic<bool> any_pending;
};
constinit Pool POOL{};

struct PoolGuard {
    PoolGuard() { POOL.lock.lock(); }
    PoolGuard(const PoolGuard&) = delete;
    ~PoolGuard() { POOL.lock.unlock(); }
};

void unmap(Stack s) { ::munmap(s.map, s.len); }

// Under the lock. Returns a stack that has no room in the cache, if any.
Stack keep_locked(Stack s) {
    if (POOL.nfree < STACK_CACHE_LEN && s.len <= STACK_CACHE_BYTES - POOL.free_bytes) {
        POOL.free[POOL.nfree++] = s;
        POOL.free_bytes += s.len;
        return Stack{};
    }
    return s;
}

// Whether the kernel has let go of thread `tid` of this process. A thread id
// reused by another thread of ours reads as alive, which only delays reuse.
bool thread_gone(int pid, u32 tid) {
    return ::syscall(SYS_tgkill, pid, static_cast<int>(tid), 0) != 0 && errno == ESRCH;
}

// Takes back the stacks of a few detached threads that are gone. The probes
// are system calls, made outside the lock.
void reap_some() {
    Pending picked[PROBES_PER_SPAWN];
    usize n = 0;
    {
        PoolGuard g;
        for (; n < PROBES_PER_SPAWN && n < POOL.npending; ++n) {
            if (POOL.cursor >= POOL.npending) POOL.cursor = 0;
            picked[n] = POOL.pending[POOL.cursor++];
        }
    }
    int pid = ::getpid();
    bool gone[PROBES_PER_SPAWN];
    usize ngone = 0;
    for (usize i = 0; i < n; ++i) ngone += (gone[i] = thread_gone(pid, picked[i].tid));
    if (ngone == 0) return;
    Stack spill[PROBES_PER_SPAWN];
    usize nspill = 0;
    {
        PoolGuard g;
        for (usize i = 0; i < n; ++i) {
            if (!gone[i]) continue;
            // Found again by its serial: others may have moved it meanwhile,
            // or taken it back, reused the stack and put a new thread on it.
            for (usize j = 0; j < POOL.npending; ++j) {
                if (POOL.pending[j].serial != picked[i].serial) continue;
                POOL.pending[j] = POOL.pending[--POOL.npending];
                POOL.any_pending.store(POOL.npending != 0, ::std::memory_order_relaxed);
                if (Stack out = keep_locked(picked[i].stack); out.map != nullptr)
                    spill[nspill++] = out;
                break;
            }
        }
    }
    for (usize i = 0; i < nspill; ++i) unmap(spill[i]);
}

// A stack of `len` bytes in all, from the cache or freshly mapped.
Result<Stack, Error> acquire_stack(usize len) {
    if (POOL.any_pending.load(::std::memory_order_relaxed)) reap_some();
    Stack found{};
    {
        PoolGuard g;
        for (usize i = POOL.nfree; i-- > 0;) {
            if (POOL.free[i].len == len) {
                found = POOL.free[i];
                POOL.free[i] = POOL.free[--POOL.nfree];
                POOL.free_bytes -= found.len;
                break;
            }
        }
    }
    if (found.map != nullptr) return Ok(found);
    void* map = ::mmap(nullptr, len, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return Err(Error::last_os_error());
    Stack s{static_cast<u8*>(map), len};
    usize page = page_size();
    if (::mprotect(s.map, page, PROT_NONE) != 0 ||
        ::mprotect(s.map + below_stack() - page, page, PROT_NONE) != 0) {
        Error e = Error::last_os_error();
        unmap(s);
        return Err(::std::move(e));
    }
    return Ok(s);
}

void release_stack(Stack s) {
    Stack out;
    {
        PoolGuard g;
        out = keep_locked(s);
    }
    if (out.map != nullptr) unmap(out);
}

// False when there is no room to remember the stack.
bool add_pending(Pending z) {
    PoolGuard g;
    if (POOL.npending == POOL.cap) {
        usize cap = POOL.cap == 0 ? 8 : POOL.cap * 2;
        void* p = ::realloc(POOL.pending, cap * sizeof(Pending));
        if (p == nullptr) return false;
        POOL.pending = static_cast<Pending*>(p);
        POOL.cap = cap;
    }
    z.serial = POOL.next_serial++;
    POOL.pending[POOL.npending++] = z;
    POOL.any_pending.store(true, ::std::memory_order_relaxed);
    return true;
}

// The kernel id of a running thread that has not been joined or detached:
// the C library builds its CPU-time clock id from it (~tid << 3, then the
// per-thread and scheduler-clock bits 6) without a system call. 0 for a
// thread that has ended, -1 when the clock id is not of that form.
i64 tid_of(pthread_t t) {
    clockid_t c;
    if (::pthread_getcpuclockid(t, &c) != 0) return 0;
    if ((c & 7) != 6) return -1;
    return static_cast<u32>(~(c >> 3));
}

Error invalid_stack_size() {
    return Error::from_static_message(io::error::const_error::INVALID_STACK_SIZE);
}

}  // namespace

PoolCounts pool_counts() {
    PoolGuard g;
    return PoolCounts{POOL.nfree, POOL.free_bytes, POOL.npending};
}

StackInfo stack_info(Stack stack) {
    usize page = page_size();
    usize low = reinterpret_cast<usize>(stack.map) + below_stack();
    // A guard-sized area below and above the stack's lowest address, as for
    // a stack that the C library maps.
    return StackInfo{low - page, low + page, stack.map + page};
}

Result<Thread, Error> Thread::new_(usize stack, ::zelk::std::thread::lifecycle::ThreadInit* init) {
    pthread_attr_t attr;
    assert_zero(::pthread_attr_init(&attr));
    usize size = stack;
    if (usize min = min_stack_size(&attr); size < min) size = min;
    // Whole pages, and room for what lies below the stack.
    usize page = page_size();
    usize below = below_stack();
    if (size > usize(-1) - (page - 1) - below) {
        assert_zero(::pthread_attr_destroy(&attr));
        ::zelk::std::thread::lifecycle::drop_init(init);
        return Err(invalid_stack_size());
    }
    size = (size + page - 1) & ~(page - 1);
    Result<Stack, Error> got = acquire_stack(below + size);
    if (got.is_err()) {
        assert_zero(::pthread_attr_destroy(&attr));
        ::zelk::std::thread::lifecycle::drop_init(init);
        return Err(::std::move(got.error()));
    }
    Stack s = got.value();
    int r = ::pthread_attr_setstack(&attr, s.map + below, size);
    if (r != 0) {
        if (r != EINVAL) assert_failed(AssertKind::Eq, r, EINVAL);
        assert_zero(::pthread_attr_destroy(&attr));
        release_stack(s);
        ::zelk::std::thread::lifecycle::drop_init(init);
        return Err(invalid_stack_size());
    }
    init->stack = stack_info(s);
    pthread_t native;
    r = ::pthread_create(&native, &attr, ::zelk::std::thread::lifecycle::thread_start, init);
    assert_zero(::pthread_attr_destroy(&attr));
    if (r != 0) {
        release_stack(s);
        ::zelk::std::thread::lifecycle::drop_init(init);
        return Err(Error::from_raw_os_error(r));
    }
    return Ok(Thread(native, s));
}

void Thread::join() && {
    live_ = false;
    int r = ::pthread_join(id_, nullptr);
    if (r != 0) {
        Error e = Error::from_raw_os_error(r);
        core::panicking::panic_fmt(core::fmt::format_args<"failed to join thread: {}">(e));
    }
    // Gone: its stack is free.
    release_stack(stack_);
}

void Thread::detach() {
    live_ = false;
    for (;;) {
        // A thread that has already ended is joined instead, and its stack
        // is free at once.
        if (::pthread_tryjoin_np(id_, nullptr) == 0) {
            release_stack(stack_);
            return;
        }
        i64 tid = tid_of(id_);
        if (tid == 0) continue;  // it ended just now
        ::pthread_detach(id_);
        // Without a way to tell when the thread is gone (or room to remember
        // it), its stack stays mapped.
        if (tid > 0) (void)add_pending(Pending{static_cast<u32>(tid), stack_, 0});
        return;
    }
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
