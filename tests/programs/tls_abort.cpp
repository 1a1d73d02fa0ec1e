// The fatal ends of the thread-local machinery; argv[1] picks one.
//   guard          a destructor guard dropped while armed (what unwinding does)
//   use_destroyed  a thread-local destructor uses a destroyed one through `with`
//   borrowed       the fallback list is entered again while it grows
//   no_keys        pthread_key_create fails
//   key_zero       only key 0 can be obtained
//   key_zero_once  key 0 first, then a real one: it is used, and 0 deleted
// The pthread calls are interposed here; the library reaches them via the PLT.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "entry.hpp"
#include "std/src/sys/thread_local/abort_on_dtor_unwind.hpp"
#include "std/src/sys/thread_local/guard/key.hpp"
#include "std/src/sys/thread_local/native/eager.hpp"
#include "std/src/thread/local.hpp"

namespace {

namespace tl = zelk::std::sys::thread_local_;

const char* mode = "";
bool is(const char* m) { return strcmp(mode, m) == 0; }
int zero_keys_left = 0;
bool deleted_zero = false;

struct Cell {
    int v;
};
void drop_first(Cell&);
void drop_second(Cell&) {}
constinit thread_local tl::native::eager::Storage<Cell, drop_first> FIRST{Cell{1}};
constinit thread_local tl::native::eager::Storage<Cell, drop_second> SECOND{Cell{2}};
constexpr zelk::std::thread::local::LocalKey<Cell> SECOND_KEY{[] { return SECOND.get(); }};

// Runs after SECOND's destructor: first used first, destroyed last.
void drop_first(Cell&) {
    SECOND_KEY.with([](Cell& c) { fixture::write_str(1, c.v == 2 ? "alive\n" : "odd\n"); });
}

void* thread_body(void*) {
    FIRST.get();
    SECOND.get();
    return nullptr;
}

void nothing(void*) {}

}  // namespace

extern "C" int pthread_setspecific(pthread_key_t k, const void* v) noexcept {
    using Fn = int (*)(pthread_key_t, const void*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_setspecific"));
    static bool inside = false;
    if (is("borrowed") && !inside) {
        inside = true;
        tl::destructors::linux_like::register_fallback(nullptr, nothing);
    }
    return real(k, v);
}

extern "C" int pthread_key_create(pthread_key_t* k, void (*d)(void*)) noexcept {
    using Fn = int (*)(pthread_key_t*, void (*)(void*));
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_key_create"));
    if (is("no_keys")) return EAGAIN;
    if (is("key_zero") || (is("key_zero_once") && zero_keys_left-- > 0)) {
        *k = 0;
        return 0;
    }
    return real(k, d);
}

extern "C" int pthread_key_delete(pthread_key_t k) noexcept {
    using Fn = int (*)(pthread_key_t);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_key_delete"));
    if (k == 0 && is("key_zero_once")) {
        deleted_zero = true;
        return 0;
    }
    return real(k);
}

int main(int argc, char** argv) {
    mode = argc > 1 ? argv[1] : "";
    auto body = []() -> int {
        // The C library's first key is 0: take it, so that only the fake one is.
        pthread_key_t first;
        pthread_key_create(&first, nullptr);
        zero_keys_left = 1;
        if (is("guard")) {
            tl::abort_on_dtor_unwind::DtorUnwindGuard armed;
            return 0;
        }
        if (is("use_destroyed")) {
            pthread_t t;
            pthread_create(&t, nullptr, thread_body, nullptr);
            pthread_join(t, nullptr);
            return 0;
        }
        if (is("borrowed") || is("no_keys") || is("key_zero") || is("key_zero_once")) {
            tl::destructors::linux_like::register_fallback(nullptr, nothing);
            size_t key = tl::guard::key::KEY.load();
            char line[64];
            snprintf(line, sizeof line, "key %s deleted0 %d\n", key != 0 ? "set" : "unset",
                     deleted_zero ? 1 : 0);
            fixture::write_str(1, line);
            return 0;
        }
        return 2;
    };
    return fixture::start(body, argc, argv);
}
