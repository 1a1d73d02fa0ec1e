/* Fault injection for fixture programs, loaded with LD_PRELOAD: wraps read,
 * write and writev on one descriptor. The library reaches them through the
 * PLT, so it sees these definitions.
 *
 * ZELK_FAULTS: comma-separated modes
 *   eintr   every other call fails with EINTR, transferring nothing
 *   short   each write moves at most 1 byte
 *   eagain  EAGAIN once ZELK_FAULTS_AFTER bytes have been written
 *   enospc  ENOSPC once ZELK_FAULTS_AFTER bytes have been written
 *   ebadf   every call fails with EBADF
 *   noauxval  getauxval gives 0 for AT_HWCAP and AT_HWCAP2
 * ZELK_FAULTS_FD: the descriptor (default 1). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/uio.h>
#include <unistd.h>

static int configured;
static int target_fd = 1;
static int m_eintr, m_short, m_eagain, m_enospc, m_ebadf;
static long after;
static long written;
static unsigned long calls;

static void configure(void) {
    if (configured) return;
    configured = 1;
    const char* modes = getenv("ZELK_FAULTS");
    const char* fd = getenv("ZELK_FAULTS_FD");
    const char* a = getenv("ZELK_FAULTS_AFTER");
    if (fd) target_fd = atoi(fd);
    if (a) after = atol(a);
    if (!modes) return;
    m_eintr = strstr(modes, "eintr") != NULL;
    m_short = strstr(modes, "short") != NULL;
    m_eagain = strstr(modes, "eagain") != NULL;
    m_enospc = strstr(modes, "enospc") != NULL;
    m_ebadf = strstr(modes, "ebadf") != NULL;
}

/* 0 to go ahead, or the errno to fail with. */
static int fault_for(int fd, int writing) {
    configure();
    if (fd != target_fd) return 0;
    if (m_ebadf) return EBADF;
    if (m_eintr && (calls++ & 1) == 0) return EINTR;
    if (writing && (m_eagain || m_enospc) && written >= after) return m_eagain ? EAGAIN : ENOSPC;
    return 0;
}

/* Bytes this write may move. */
static size_t allowance(size_t n) {
    if (m_short && n > 1) n = 1;
    if ((m_eagain || m_enospc) && (long)n > after - written) n = (size_t)(after - written);
    return n;
}

ssize_t write(int fd, const void* buf, size_t n) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    int e = fault_for(fd, 1);
    if (e) {
        errno = e;
        return -1;
    }
    if (fd == target_fd) n = allowance(n);
    ssize_t r = real(fd, buf, n);
    if (fd == target_fd && r > 0) written += r;
    return r;
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    static ssize_t (*real)(int, const struct iovec*, int);
    if (!real) real = (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
    int e = fault_for(fd, 1);
    if (e) {
        errno = e;
        return -1;
    }
    if (fd != target_fd || (!m_short && !m_eagain && !m_enospc)) {
        ssize_t r = real(fd, iov, cnt);
        if (fd == target_fd && r > 0) written += r;
        return r;
    }
    /* Limited: the first non-empty buffer, cut to the allowance. */
    for (int i = 0; i < cnt; ++i) {
        if (iov[i].iov_len == 0) continue;
        ssize_t (*w)(int, const void*, size_t) =
            (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
        ssize_t r = w(fd, iov[i].iov_base, allowance(iov[i].iov_len));
        if (r > 0) written += r;
        return r;
    }
    return 0;
}

ssize_t read(int fd, void* buf, size_t n) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    int e = fault_for(fd, 0);
    if (e) {
        errno = e;
        return -1;
    }
    return real(fd, buf, n);
}

unsigned long getauxval(unsigned long type) {
    static unsigned long (*real)(unsigned long);
    if (!real) real = (unsigned long (*)(unsigned long))dlsym(RTLD_NEXT, "getauxval");
    /* The sanitizers' start-up asks before the environment is set up: no
     * configure(), which would then read it once and for all. */
    if (type == AT_HWCAP || type == AT_HWCAP2) {
        const char* modes = getenv("ZELK_FAULTS");
        if (modes != NULL && strstr(modes, "noauxval") != NULL) return 0;
    }
    return real(type);
}
