#include "std/src/sys/pal/unix/stack_overflow.hpp"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/io/error.hpp"
#include "std/src/sync/poison/mutex.hpp"
#include "std/src/sys/pal/unix/mod.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "std/src/sys/thread/unix.hpp"
#include "std/src/thread/current.hpp"
#include "std/src/thread/id.hpp"

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

namespace zelk::std::sys::pal::unix::stack_overflow {

using stdio::unix::Stderr;
using ::zelk::alloc::string::String;
using ::zelk::alloc::vec::Vec;

constinit ::std::atomic<bool> NEED_ALTSTACK{false};

namespace {

constinit ::std::atomic<usize> PAGE_SIZE{0};
constinit ::std::atomic<usize> SIGSTACK_SIZE{0};
// The main thread's alternate stack, kept for the cleanup.
constinit void* MAIN_ALTSTACK = nullptr;

usize errno_key() { return reinterpret_cast<usize>(__errno_location()); }

// The calling thread's kernel id. The C library builds the thread's CPU-time
// clock id from it in the kernel's format (~tid << 3, then the per-thread and
// scheduler-clock bits 6) without a system call; gettid is the fallback.
u64 os_tid() {
    clockid_t c;
    if (::pthread_getcpuclockid(::pthread_self(), &c) == 0 && (c & 7) == 6)
        return static_cast<u32>(~(c >> 3));
    return static_cast<u64>(::gettid());
}

inline void spin_hint() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void assert_zero(int r, const core::panic::Location& loc = SourceLocation::current()) {
    if (r != 0) core::panicking::assert_failed(core::panicking::AssertKind::Eq, r, 0, nullptr, loc);
}

}  // namespace

namespace thread_info {

namespace {

struct ThreadInfo {
    usize key;  // the thread's errno address
    usize guard_start, guard_end;
    u64 tid;
    Option<String> name;
};

// The records, sorted by key. Built on first use and never destroyed, so the
// static needs no run-time construction or destruction.
struct Records {
    alignas(Vec<ThreadInfo>) unsigned char storage[sizeof(Vec<ThreadInfo>)];
    bool built;
    Vec<ThreadInfo>& v() { return *::std::launder(reinterpret_cast<Vec<ThreadInfo>*>(storage)); }
    Vec<ThreadInfo>& get() {
        if (!built) {
            ::new (storage) Vec<ThreadInfo>();
            built = true;
        }
        return v();
    }
};

// Outer lock: fairness and sleeping for setters. Inner spin lock: 0 or the
// holder's errno address; the only lock the signal handler takes.
constinit ::zelk::std::sync::poison::Mutex<bool> LOCK;
constinit ::std::atomic<usize> SPIN_LOCK{0};
constinit Records RECORDS{{}, false};

struct UnlockOnDrop {
    UnlockOnDrop() = default;
    UnlockOnDrop(const UnlockOnDrop&) = delete;
    ~UnlockOnDrop() { SPIN_LOCK.store(0, ::std::memory_order_release); }
};

[[noreturn]] ZELK_COLD void not_recursive() {
    core::panicking::panic(
        "internal error: entered unreachable code: the thread info setup logic isn't recursive");
}

// A setter never sleeps on the spin lock: its holder may be a signal handler
// that releases it without any wake-up.
void spin_lock(usize me) {
    for (;;) {
        usize e = 0;
        if (SPIN_LOCK.compare_exchange_weak(e, me, ::std::memory_order_acquire,
                                            ::std::memory_order_relaxed))
            return;
        if (e == me) not_recursive();
        spin_hint();
        ::sched_yield();
    }
}

// The index of `key`, or where it would go.
usize search(const Vec<ThreadInfo>& v, usize key, bool& found) {
    usize lo = 0, hi = v.len();
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        usize k = v[mid].key;
        if (k == key) {
            found = true;
            return mid;
        }
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    found = false;
    return lo;
}

::zelk::std::sync::poison::MutexGuard<bool> lock_outer() {
    auto r = LOCK.lock();
    // The records stay consistent under the spin lock; poisoning only reports.
    if (r.is_ok()) return ::std::move(r.value());
    return ::std::move(r.error()).into_inner();
}

}  // namespace

void set_current_info(usize guard_start, usize guard_end) {
    u64 tid = os_tid();
    Option<String> name =
        ::zelk::std::thread::current::with_current_name([](Option<Str> n) -> Option<String> {
            if (n.is_none()) return None;
            return String::from(*n);
        });
    usize me = errno_key();
    Option<String> old;
    {
        auto guard = lock_outer();
        spin_lock(me);
        UnlockOnDrop unlock;
        Vec<ThreadInfo>& v = RECORDS.get();
        bool found;
        usize i = search(v, me, found);
        if (found) {
            ThreadInfo& r = v[i];
            r.guard_start = guard_start;
            r.guard_end = guard_end;
            r.tid = tid;
            old = ::std::move(r.name);
            r.name = ::std::move(name);
        } else {
            v.insert(i, ThreadInfo{me, guard_start, guard_end, tid, ::std::move(name)});
        }
    }
    // A replaced name is freed outside both locks.
}

void delete_current_info() {
    usize me = errno_key();
    Option<ThreadInfo> removed;
    {
        auto guard = lock_outer();
        spin_lock(me);
        UnlockOnDrop unlock;
        if (!RECORDS.built) return;
        Vec<ThreadInfo>& v = RECORDS.v();
        bool found;
        usize i = search(v, me, found);
        if (found) removed = v.remove(i);
    }
}

Snapshot current_info() {
    usize me = errno_key();
    auto guard = lock_outer();
    spin_lock(me);
    UnlockOnDrop unlock;
    if (!RECORDS.built) return Snapshot{false, 0, 0, 0};
    bool found;
    usize i = search(RECORDS.v(), me, found);
    if (!found) return Snapshot{false, 0, 0, 0};
    const ThreadInfo& r = RECORDS.v()[i];
    return Snapshot{true, r.guard_start, r.guard_end, r.tid};
}

// The handler's side: bounded spinning, no outer lock, no allocation. Returns
// only when the fault is not an overflow of this thread's stack.
void check_overflow(usize fault) {
    usize me = errno_key();
    bool locked = false;
    for (u32 i = 0; i < 10'000'000; ++i) {
        usize e = 0;
        if (SPIN_LOCK.compare_exchange_weak(e, me, ::std::memory_order_acquire,
                                            ::std::memory_order_relaxed)) {
            locked = true;
            break;
        }
        if (e == me) {
            Stderr::write_all(
                "fatal runtime error: a thread received SIGSEGV while modifying its stack "
                "overflow information, aborting\n");
            abort_internal();
        }
        spin_hint();
    }
    if (!locked) {
        static constexpr char MSG[] = "deadlock in SIGSEGV handler";
        const char* p = MSG;
        usize n = sizeof MSG - 1;
        while (n > 0) {
            ssize_t w = ::write(2, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            n -= static_cast<usize>(w);
        }
        return;
    }
    if (RECORDS.built) {
        bool found;
        usize i = search(RECORDS.v(), me, found);
        if (found) {
            const ThreadInfo& r = RECORDS.v()[i];
            if (r.guard_start <= fault && fault < r.guard_end) {
                Str name = r.name.is_some() ? r.name->as_str() : Str("<unknown>");
                Stderr::write_fmt(
                    core::fmt::format_args<"\nthread '{}' ({}) has overflowed its stack\n">(name,
                                                                                            r.tid));
                Stderr::write_all("fatal runtime error: stack overflow, aborting\n");
                abort_internal();
            }
        }
    }
    SPIN_LOCK.store(0, ::std::memory_order_release);
}

}  // namespace thread_info

usize page_size() {
    if (usize n = PAGE_SIZE.load(::std::memory_order_relaxed); n != 0) return n;
    usize n = static_cast<usize>(::sysconf(_SC_PAGESIZE));
    PAGE_SIZE.store(n, ::std::memory_order_relaxed);
    return n;
}

usize sigstack_size() {
    if (usize n = SIGSTACK_SIZE.load(::std::memory_order_relaxed); n != 0) return n;
    usize min = static_cast<usize>(::getauxval(AT_MINSIGSTKSZ));
    // Emulators may report 0; the platform's constant stands in.
    usize n = min > 16384 ? min : 16384;
    SIGSTACK_SIZE.store(n, ::std::memory_order_relaxed);
    return n;
}

namespace imp {

namespace {

extern "C" void signal_handler(int signum, siginfo_t* info, void*) {
    int saved_errno = errno;
    // A non-positive code is a signal sent by a process (kill, tgkill,
    // sigqueue); its address field holds the sender's pid and uid.
    bool fault = info->si_code > 0;
    if (fault) {
        usize addr = reinterpret_cast<usize>(info->si_addr);
        if (addr != 0) thread_info::check_overflow(addr);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signum, &dfl, nullptr);
    // A fault repeats when its instruction runs again; a sent signal would be
    // lost, so it is raised again to meet the default action.
    if (!fault) ::raise(signum);
    errno = saved_errno;
}

[[noreturn]] ZELK_COLD void map_failed(bool protect) {
    io::error::Error e = io::error::Error::last_os_error();
    if (protect)
        core::panicking::panic_fmt(
            core::fmt::format_args<"failed to set up alternative stack guard page: {}">(e));
    core::panicking::panic_fmt(
        core::fmt::format_args<"failed to allocate an alternative stack: {}">(e));
}

// One mapping: a guard page, then the usable stack, whose start it returns.
void* map_stack(usize size) {
    usize page = page_size();
    void* map = ::mmap(nullptr, page + size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) map_failed(false);
    if (::mprotect(map, page, PROT_NONE) != 0) {
        int e = errno;
        ::munmap(map, page + size);
        errno = e;
        map_failed(true);
    }
    return static_cast<u8*>(map) + page;
}

void unmap_stack(void* data) {
    usize page = page_size();
    ::munmap(static_cast<u8*>(data) - page, page + sigstack_size());
}

}  // namespace

Handler make_main_handler() {
    if (!NEED_ALTSTACK.load(::std::memory_order_acquire)) return Handler(nullptr);
    stack_t cur{};
    ::sigaltstack(nullptr, &cur);
    if ((cur.ss_flags & SS_DISABLE) == 0) return Handler(nullptr);
    stack_t st{};
    st.ss_flags = 0;
    st.ss_size = sigstack_size();
    st.ss_sp = map_stack(st.ss_size);
    ::sigaltstack(&st, nullptr);
    return Handler(st.ss_sp);
}

Handler make_thread_handler(const sys::thread::unix::StackInfo& stack) {
    if (!NEED_ALTSTACK.load(::std::memory_order_acquire)) return Handler(nullptr);
    thread_info::set_current_info(stack.guard_start, stack.guard_end);
    // A new thread starts without an alternate stack.
    stack_t st{};
    st.ss_sp = stack.altstack;
    st.ss_flags = 0;
    st.ss_size = sigstack_size();
    ::sigaltstack(&st, nullptr);
    return Handler(nullptr);
}

void drop_handler(void* data) {
    if (data != nullptr) {
        // Disabling fails only while running on the stack (a signal handler
        // that went on to exit): then it stays mapped.
        stack_t st{};
        st.ss_flags = SS_DISABLE;
        st.ss_size = sigstack_size();
        if (::sigaltstack(&st, nullptr) == 0) unmap_stack(data);
    }
    thread_info::delete_current_info();
}

}  // namespace imp

Handler::~Handler() {
    if (live_) imp::drop_handler(data_);
}

void init() {
    usize page = page_size();
    (void)sigstack_size();
    bool has_guard = false;
    usize guard_start = 0, guard_end = 0;
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        usize size = 0;
        assert_zero(::pthread_attr_getstack(&attr, &addr, &size));
        assert_zero(::pthread_attr_destroy(&attr));
        usize s = (reinterpret_cast<usize>(addr) + page - 1) & ~(page - 1);
        has_guard = true;
        guard_start = s - page;
        guard_end = s;
    }
    for (int sig : {SIGSEGV, SIGBUS}) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        if (!NEED_ALTSTACK.load(::std::memory_order_relaxed)) {
            NEED_ALTSTACK.store(true, ::std::memory_order_release);
            MAIN_ALTSTACK = imp::make_main_handler().into_raw();
            if (has_guard) thread_info::set_current_info(guard_start, guard_end);
        }
        struct sigaction action {};
        action.sa_sigaction = imp::signal_handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(sig, &action, nullptr);
    }
}

void cleanup() {
    u64 main = ::zelk::std::thread::MAIN_THREAD_ID.load(::std::memory_order_relaxed);
    if (main == 0 || ::zelk::std::thread::current::id::get() != main) return;
    void* data = MAIN_ALTSTACK;
    MAIN_ALTSTACK = nullptr;
    imp::drop_handler(data);
}

}  // namespace zelk::std::sys::pal::unix::stack_overflow
