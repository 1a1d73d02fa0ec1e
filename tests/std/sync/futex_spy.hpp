// Counts the futex calls that the library makes, by interposing `syscall`:
// the library reaches it through the PLT, so the test program's definition
// wins. Include from exactly one file per test program.
#pragma once

#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace futex_spy {

enum Op { WAIT, WAKE };

struct Entry {
    std::atomic<uintptr_t> addr;
    std::atomic<int> op;
};
inline constexpr unsigned LOG_SIZE = 1u << 14;
inline Entry LOG[LOG_SIZE];
inline std::atomic<unsigned> NEXT{0};

inline void reset() { NEXT.store(0); }

// Calls of `op` on `word` since the last reset.
inline int count(const void* word, Op op) {
    unsigned n = NEXT.load();
    if (n > LOG_SIZE) n = LOG_SIZE;
    int c = 0;
    for (unsigned i = 0; i < n; ++i)
        if (LOG[i].addr.load() == reinterpret_cast<uintptr_t>(word) && LOG[i].op.load() == op) ++c;
    return c;
}
inline int total() { return static_cast<int>(NEXT.load()); }
// Calls of `op` on any word since the last reset.
inline int count_op(Op op) {
    unsigned n = NEXT.load();
    if (n > LOG_SIZE) n = LOG_SIZE;
    int c = 0;
    for (unsigned i = 0; i < n; ++i)
        if (LOG[i].op.load() == op) ++c;
    return c;
}

// When set, runs once, on the thread that makes the next FUTEX_WAKE, just
// before that call: a test's way into the window behind a wake.
inline std::atomic<void (*)()> ON_WAKE{nullptr};

}  // namespace futex_spy

extern "C" long syscall(long n, ...) noexcept {
    va_list ap;
    va_start(ap, n);
    long a[6];
    for (long& x : a) x = va_arg(ap, long);
    va_end(ap);
    if (n == SYS_futex) {
        int op = static_cast<int>(a[1]) & FUTEX_CMD_MASK;
        unsigned i = futex_spy::NEXT.fetch_add(1);
        if (i < futex_spy::LOG_SIZE) {
            futex_spy::LOG[i].addr.store(static_cast<uintptr_t>(a[0]));
            futex_spy::LOG[i].op.store(op == FUTEX_WAKE ? futex_spy::WAKE : futex_spy::WAIT);
        }
        if (op == FUTEX_WAKE) {
            if (void (*hook)() = futex_spy::ON_WAKE.exchange(nullptr)) hook();
        }
    }
    using Real = long (*)(long, ...);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "syscall"));
    return real(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}
