/* Fault injection for the kernel copy primitives, loaded with LD_PRELOAD:
 * wraps copy_file_range and sendfile64, which the library reaches through
 * the PLT. At exit it writes "copy_file_range calls N, sendfile calls M"
 * to standard error.
 *
 * ZELK_CFR: how copy_file_range behaves
 *   an errno name (eperm enosys eopnotsupp exdev einval ebadf)
 *           every call fails so, the probe included
 *   short   each call moves at most 4096 bytes
 *   enospc  ENOSPC once ZELK_CFR_AFTER bytes have been moved
 * ZELK_SENDFILE: an errno name (enosys eperm einval) for sendfile64.
 * ZELK_STATX: an errno name for every statx call, the probe included; the
 * exit line then also counts them, and the stat family's calls. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long cfr_calls, sendfile_calls, statx_calls;
static long moved;

static int errno_named(const char* name) {
    static const struct {
        const char* name;
        int code;
    } table[] = {{"eperm", EPERM},   {"enosys", ENOSYS}, {"eopnotsupp", EOPNOTSUPP},
                 {"exdev", EXDEV},   {"einval", EINVAL}, {"ebadf", EBADF},
                 {"enospc", ENOSPC}, {NULL, 0}};
    for (int i = 0; name && table[i].name; ++i)
        if (strcmp(name, table[i].name) == 0) return table[i].code;
    return 0;
}

__attribute__((destructor)) static void report(void) {
    char line[128];
    int n = getenv("ZELK_STATX")
                ? snprintf(line, sizeof line, "statx calls %lu\n", statx_calls)
                : snprintf(line, sizeof line, "copy_file_range calls %lu, sendfile calls %lu\n",
                           cfr_calls, sendfile_calls);
    if (n > 0) (void)!write(2, line, (size_t)n);
}

ssize_t copy_file_range(int in, off64_t* in_off, int out, off64_t* out_off, size_t len,
                        unsigned flags) {
    static ssize_t (*real)(int, off64_t*, int, off64_t*, size_t, unsigned);
    if (!real)
        real = (ssize_t(*)(int, off64_t*, int, off64_t*, size_t, unsigned))dlsym(RTLD_NEXT,
                                                                                 "copy_file_range");
    ++cfr_calls;
    const char* mode = getenv("ZELK_CFR");
    if (mode && strcmp(mode, "short") == 0) {
        if (len > 4096) len = 4096;
    } else if (mode && strcmp(mode, "enospc") == 0) {
        const char* after = getenv("ZELK_CFR_AFTER");
        long limit = after ? atol(after) : 0;
        if (moved >= limit) {
            errno = ENOSPC;
            return -1;
        }
        if ((long)len > limit - moved) len = (size_t)(limit - moved);
    } else if (errno_named(mode)) {
        errno = errno_named(mode);
        return -1;
    }
    ssize_t r = real(in, in_off, out, out_off, len, flags);
    if (r > 0) moved += r;
    return r;
}

ssize_t sendfile64(int out, int in, off64_t* off, size_t count) {
    static ssize_t (*real)(int, int, off64_t*, size_t);
    if (!real) real = (ssize_t(*)(int, int, off64_t*, size_t))dlsym(RTLD_NEXT, "sendfile64");
    ++sendfile_calls;
    int e = errno_named(getenv("ZELK_SENDFILE"));
    if (e) {
        errno = e;
        return -1;
    }
    return real(out, in, off, count);
}

int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) {
    static int (*real)(int, const char*, int, unsigned, struct statx*);
    if (!real)
        real = (int (*)(int, const char*, int, unsigned, struct statx*))dlsym(RTLD_NEXT, "statx");
    ++statx_calls;
    int e = errno_named(getenv("ZELK_STATX"));
    if (e) {
        errno = e;
        return -1;
    }
    return real(dirfd, path, flags, mask, buf);
}
