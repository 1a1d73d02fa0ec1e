// argv[1] "race": two threads call process::exit at once; exactly one may run
// C exit, whose atexit handler prints one line.
// argv[1] "reentrant": the atexit handler itself calls process::exit.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "entry.hpp"
#include "std/src/process.hpp"

namespace {

pthread_barrier_t barrier;
bool reentrant = false;

void report_exit() {
    fixture::write_str(1, "atexit\n");
    if (reentrant) zelk::std::process::exit(5);
}

void* racer(void* code) {
    pthread_barrier_wait(&barrier);
    zelk::std::process::exit(static_cast<int>(reinterpret_cast<long>(code)));
}

}  // namespace

int main(int argc, char** argv) {
    reentrant = argc > 1 && strcmp(argv[1], "reentrant") == 0;
    auto body = []() -> int {
        atexit(report_exit);
        if (reentrant) zelk::std::process::exit(4);
        pthread_barrier_init(&barrier, nullptr, 2);
        pthread_t a, b;
        pthread_create(&a, nullptr, racer, reinterpret_cast<void*>(10L));
        pthread_create(&b, nullptr, racer, reinterpret_cast<void*>(11L));
        pthread_join(a, nullptr);
        pthread_join(b, nullptr);
        return 99;  // unreachable: one racer ends the process
    };
    return fixture::start(body, argc, argv);
}
