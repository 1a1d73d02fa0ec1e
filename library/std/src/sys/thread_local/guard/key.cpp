#include "std/src/sys/thread_local/guard/key.hpp"

#include <pthread.h>

#include "std/src/sys/thread_local/destructors/linux_like.hpp"
#include "std/src/sys/thread_local/mod.hpp"
#include "std/src/thread/current.hpp"

namespace zelk::std::sys::thread_local_::guard::key {

constinit ::std::atomic<usize> KEY{0};

namespace {

pthread_key_t create() {
    pthread_key_t k;
    if (::pthread_key_create(&k, enable_::run) != 0) rtabort("out of TLS keys");
    return k;
}

ZELK_COLD usize lazy_init() {
    // 0 is the "not created" value, so a key that happens to be 0 is swapped
    // for a second one.
    pthread_key_t k = create();
    if (k == 0) {
        pthread_key_t k2 = create();
        ::pthread_key_delete(k);
        k = k2;
        if (k == 0) rtabort("assertion failed: key as usize != KEY_SENTVAL");
    }
    usize expected = 0;
    if (KEY.compare_exchange_strong(expected, static_cast<usize>(k), ::std::memory_order_acq_rel,
                                    ::std::memory_order_acquire))
        return static_cast<usize>(k);
    // Another thread published first: use its key and leak none.
    ::pthread_key_delete(k);
    return expected;
}

}  // namespace

void enable() {
    usize k = KEY.load(::std::memory_order_acquire);
    if (k == 0) k = lazy_init();
    // Any non-null value makes the C library call the destructor at exit.
    ::pthread_setspecific(static_cast<pthread_key_t>(k), reinterpret_cast<void*>(1));
}

void enable_::run(void*) {
    destructors::linux_like::run();
    thread::current::drop_current();
}

}  // namespace zelk::std::sys::thread_local_::guard::key
