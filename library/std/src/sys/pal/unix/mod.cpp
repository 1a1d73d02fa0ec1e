#include "std/src/sys/pal/unix/mod.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/src/panicking.hpp"
#include "std/src/sys/stdio/unix.hpp"

namespace zelk::std::sys::pal::unix {

constinit ::std::atomic<bool> SIGPIPE_POLICY_EXPLICIT{false};

namespace {

// One pass over 0..2: the first reopened descriptor is duplicated for the rest,
// so they all share one open file description. These are the standard
// streams, so they are inheritable (no close-on-exec).
struct Reopener {
    int first = -1;

    void reopen() {
        if (first >= 0 && ::dup(first) >= 0) return;
        int fd = ::open("/dev/null", O_RDWR, 0);
        if (fd < 0) ::abort();
        first = fd;
    }
};

}  // namespace

void sanitize_standard_fds() {
    pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    Reopener r;
    for (;;) {
        if (::poll(fds, 3, 0) != -1) {
            for (const pollfd& p : fds)
                if ((p.revents & POLLNVAL) != 0) r.reopen();
            return;
        }
        int e = errno;
        if (e == EINTR) continue;
        if (e == EINVAL || e == EAGAIN || e == ENOMEM) break;
        ::abort();
    }
    // poll is unusable (for instance under a low RLIMIT_NOFILE): ask each one.
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) r.reopen();
}

void reset_sigpipe(u8 policy) {
    sighandler_t handler;
    switch (policy) {
        case sigpipe::DEFAULT:
        case sigpipe::IGNORE:
            handler = SIG_IGN;
            break;
        case sigpipe::INHERIT:
            handler = nullptr;
            break;
        case sigpipe::RESET:
            handler = SIG_DFL;
            break;
        default: {
            static constexpr core::panic::Location LOC{Str("library/std/src/sys/pal/unix/mod"), 175,
                                                       22};
            core::panicking::panic("internal error: entered unreachable code", LOC);
        }
    }
    if (policy != sigpipe::INHERIT && ::signal(SIGPIPE, handler) == SIG_ERR) {
        stdio::unix::Stderr::write_all(
            "fatal runtime error: assertion failed: signal(libc::SIGPIPE, handler) != "
            "libc::SIG_ERR, aborting\n");
        abort_internal();
    }
    if (policy != sigpipe::DEFAULT)
        SIGPIPE_POLICY_EXPLICIT.store(true, ::std::memory_order_relaxed);
}

void abort_internal() { ::abort(); }

}  // namespace zelk::std::sys::pal::unix
