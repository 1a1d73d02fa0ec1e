/* A replacement allocator loaded with LD_PRELOAD: logs each request to the
 * allocation entry points on descriptor 2 ("alloc SIZE ALIGN", ...) while a
 * fixture has asked for it, and forwards to the library's own definitions.
 * Logging is switched by the fixture writing through
 * zelk_preload_logging(1), found with dlsym, so start-up noise stays out. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <unistd.h>

static int logging;

void zelk_preload_logging(int on) { logging = on; }

static void put(const char* what, size_t a, size_t b, size_t c, int n) {
    if (!logging) return;
    char line[96];
    size_t len = 0;
    for (const char* p = what; *p; ++p) line[len++] = *p;
    size_t vals[3] = {a, b, c};
    for (int i = 0; i < n; ++i) {
        char digits[24];
        int d = 0;
        size_t v = vals[i];
        do {
            digits[d++] = (char)('0' + v % 10);
            v /= 10;
        } while (v != 0);
        line[len++] = ' ';
        while (d > 0) line[len++] = digits[--d];
    }
    line[len++] = '\n';
    (void)!write(2, line, len);
}

void* __zelk_alloc(size_t size, size_t align) {
    static void* (*real)(size_t, size_t);
    if (!real) real = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "__zelk_alloc");
    put("alloc", size, align, 0, 2);
    return real(size, align);
}

void* __zelk_realloc(void* p, size_t old_size, size_t align, size_t new_size) {
    static void* (*real)(void*, size_t, size_t, size_t);
    if (!real) real = (void* (*)(void*, size_t, size_t, size_t))dlsym(RTLD_NEXT, "__zelk_realloc");
    put("realloc", old_size, new_size, align, 3);
    return real(p, old_size, align, new_size);
}

void __zelk_dealloc(void* p, size_t size, size_t align) {
    static void (*real)(void*, size_t, size_t);
    if (!real) real = (void (*)(void*, size_t, size_t))dlsym(RTLD_NEXT, "__zelk_dealloc");
    put("dealloc", size, align, 0, 2);
    real(p, size, align);
}
