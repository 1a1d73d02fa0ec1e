/* Fault injection for the random-byte routine, loaded with LD_PRELOAD into
 * the `random` fixture: scripts what getrandom (and syscall(SYS_getrandom))
 * return, fails the opening or polling of the random devices, and shortens,
 * interrupts or ends reads of /dev/urandom. Each call the library makes is
 * logged as one line on descriptor 2.
 *
 * Nothing is touched until the fixture calls zelk_random_faults_arm(), so
 * that start-up code of the C library and the sanitizers is left alone.
 *
 * ZELK_RANDOM_SCRIPT: results of successive getrandom calls, comma-separated:
 *   ok (every byte asked for), a number n (at most n bytes), or an errno
 *   name (EINTR ENOSYS EPERM EINVAL EAGAIN EBADF); after the list, ok.
 * ZELK_RANDOM_DEVICE: comma-separated modes
 *   short      reads of /dev/urandom give at most 3 bytes
 *   eintr      every other read of /dev/urandom fails with EINTR
 *   eof        reads of /dev/urandom give 0 bytes
 *   norandom   opening /dev/random fails with ENOENT
 *   nourandom  opening /dev/urandom fails with EACCES
 *   polleintr  the first poll of /dev/random fails with EINTR
 *   pollfail   polls of /dev/random fail with ENOMEM
 *   pollerr    polls of /dev/random report POLLIN | POLLERR
 * The bytes that getrandom and /dev/urandom give are not random: the
 * sequence 1, 2, ..., 255, 1, 2, ... continued across calls, so that a test
 * knows every byte that must arrive. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static int armed;
static const char* script;
static int m_short, m_eintr, m_eof, m_norandom, m_nourandom, m_polleintr, m_pollfail, m_pollerr;
static int random_fd = -1, urandom_fd = -1;
static unsigned long next_byte, reads, polls;

static const struct {
    const char* name;
    int code;
} ERRNOS[] = {{"EINTR", EINTR},   {"ENOSYS", ENOSYS}, {"EPERM", EPERM},
              {"EINVAL", EINVAL}, {"EAGAIN", EAGAIN}, {"EBADF", EBADF}};

void zelk_random_faults_arm(void) {
    armed = 1;
    script = getenv("ZELK_RANDOM_SCRIPT");
    const char* d = getenv("ZELK_RANDOM_DEVICE");
    if (d == NULL) return;
    m_short = strstr(d, "short") != NULL;
    m_eintr = strstr(d, "eintr") != NULL && strstr(d, "polleintr") == NULL;
    m_eof = strstr(d, "eof") != NULL;
    m_norandom = strstr(d, "norandom") != NULL;
    m_nourandom = strstr(d, "nourandom") != NULL;
    m_polleintr = strstr(d, "polleintr") != NULL;
    m_pollfail = strstr(d, "pollfail") != NULL;
    m_pollerr = strstr(d, "pollerr") != NULL;
}

static void logf_(const char* fmt, ...) {
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n > 0) (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static const char* errno_name(int e) {
    for (size_t i = 0; i < sizeof ERRNOS / sizeof ERRNOS[0]; ++i)
        if (ERRNOS[i].code == e) return ERRNOS[i].name;
    return "?";
}

static void fill(void* buf, size_t n) {
    unsigned char* p = buf;
    for (size_t i = 0; i < n; ++i) p[i] = (unsigned char)(1 + next_byte++ % 255);
}

/* The next item of the script: -1 for ok, else a byte limit (>= 0) with
 * *err 0, or an errno in *err. */
static long next_step(int* err) {
    *err = 0;
    if (script == NULL || *script == 0) return -1;
    const char* end = strchr(script, ',');
    size_t len = end ? (size_t)(end - script) : strlen(script);
    char item[16] = {0};
    memcpy(item, script, len < 15 ? len : 15);
    script += len + (end ? 1 : 0);
    if (strcmp(item, "ok") == 0) return -1;
    for (size_t i = 0; i < sizeof ERRNOS / sizeof ERRNOS[0]; ++i)
        if (strcmp(item, ERRNOS[i].name) == 0) {
            *err = ERRNOS[i].code;
            return 0;
        }
    return atol(item);
}

static ssize_t scripted(void* buf, size_t len, unsigned flags) {
    int err;
    long limit = next_step(&err);
    if (err != 0) {
        logf_("getrandom %zu %u %s\n", len, flags, errno_name(err));
        errno = err;
        return -1;
    }
    size_t n = limit >= 0 && (size_t)limit < len ? (size_t)limit : len;
    fill(buf, n);
    logf_("getrandom %zu %u %zu\n", len, flags, n);
    return (ssize_t)n;
}

ssize_t getrandom(void* buf, size_t len, unsigned flags) {
    if (armed) return scripted(buf, len, flags);
    return syscall(SYS_getrandom, buf, len, flags);
}

long syscall(long number, ...) {
    static long (*real)(long, ...);
    if (!real) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
    if (armed && number == SYS_getrandom) {
        logf_("syscall ");
        return scripted((void*)a[0], (size_t)a[1], (unsigned)a[2]);
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

static int open_common(int (*real)(const char*, int, ...), const char* path, int flags,
                       mode_t mode) {
    int is_random = armed && strcmp(path, "/dev/random") == 0;
    int is_urandom = armed && strcmp(path, "/dev/urandom") == 0;
    if (is_random || is_urandom)
        logf_("open %s %s\n", path, (flags & O_CLOEXEC) ? "cloexec" : "inherited");
    if ((is_random && m_norandom) || (is_urandom && m_nourandom)) {
        errno = is_random ? ENOENT : EACCES;
        return -1;
    }
    int fd = real(path, flags, mode);
    if (is_random) random_fd = fd;
    if (is_urandom) urandom_fd = fd;
    return fd;
}

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return open_common(real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return open_common(real, path, flags, mode);
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (armed && fd >= 0 && fd == random_fd) {
        logf_("close /dev/random\n");
        random_fd = -1;
    }
    return real(fd);
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
    static int (*real)(struct pollfd*, nfds_t, int);
    if (!real) real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    if (!armed || n != 1 || fds[0].fd != random_fd || random_fd < 0) return real(fds, n, timeout);
    logf_("poll /dev/random %d\n", timeout);
    if ((m_polleintr && polls++ == 0) || m_pollfail) {
        errno = m_pollfail ? ENOMEM : EINTR;
        return -1;
    }
    int r = real(fds, n, timeout);
    if (r > 0 && m_pollerr) fds[0].revents |= POLLERR;
    return r;
}

ssize_t read(int fd, void* buf, size_t n) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (!armed || fd != urandom_fd || urandom_fd < 0) return real(fd, buf, n);
    if (m_eintr && (reads++ & 1) == 0) {
        logf_("read /dev/urandom %zu EINTR\n", n);
        errno = EINTR;
        return -1;
    }
    size_t give = m_eof ? 0 : (m_short && n > 3 ? 3 : n);
    fill(buf, give);
    logf_("read /dev/urandom %zu %zu\n", n, give);
    return (ssize_t)give;
}
