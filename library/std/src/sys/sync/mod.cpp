#include "std/src/sys/sync/mod.hpp"

#if defined(__SANITIZE_THREAD__)
#include <stdlib.h>
#include <string.h>

namespace zelk::std::sys::sync::tsan {

namespace {
// 0 not read yet, 1 annotate, 2 atomics only. Racing first reads agree.
constinit ::std::atomic<u8> MODE{0};
}  // namespace

bool annotate() {
    u8 m = MODE.load(::std::memory_order_relaxed);
    if (m == 0) {
        const char* v = ::getenv("ZELK_TSAN_LOCKS");
        m = v != nullptr && ::strcmp(v, "atomics") == 0 ? 2 : 1;
        MODE.store(m, ::std::memory_order_relaxed);
    }
    return m == 1;
}

}  // namespace zelk::std::sys::sync::tsan
#endif
