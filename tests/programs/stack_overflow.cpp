// Stack overflows and other faults as a whole program sees them; argv[1]
// picks the scenario. Scenarios print the OS thread id of the faulting
// thread first ("tid N") so that the test can expect the exact report.
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "entry.hpp"
#include "std/src/process.hpp"
#include "std/src/sys/pal/unix/stack_overflow.hpp"
#include "std/src/thread/mod.hpp"

namespace {

namespace zt = zelk::std::thread;

// An address in the page at 0, read at run time so that no warning sees it.
volatile uintptr_t near_null = 16;

void say(const std::string& s) { fixture::write_str(1, s.c_str()); }

// Each frame keeps a buffer alive across the call, so that the recursion is
// neither a loop nor a tail call.
// `limit` is never reached; it only keeps the compiler from calling the
// recursion infinite.
volatile unsigned limit = ~0u;
[[gnu::noinline]] unsigned recurse(unsigned depth) {
    volatile unsigned char buf[256];
    buf[depth % sizeof buf] = static_cast<unsigned char>(depth);
    if (depth == limit) return 0;
    return recurse(depth + 1) + buf[(depth * 7) % sizeof buf];
}

void overflow_here() {
    say("tid " + std::to_string(::gettid()) + "\n");
    say(std::to_string(recurse(0)));
}

void spawn_and_join(const char* name, void (*body)()) {
    zt::Builder b;
    if (name != nullptr) b = std::move(b).name(zelk::Str::from_cstr(name));
    auto h = std::move(b).spawn([body] { body(); }).expect("spawn");
    (void)std::move(h).join();
}

bool has_altstack() {
    stack_t ss{};
    sigaltstack(nullptr, &ss);
    return (ss.ss_flags & SS_DISABLE) == 0;
}

void ignore(int) {}

// Whether the page just below `p` is mapped without any access.
bool guard_page_below(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p) - 1;
    FILE* f = fopen("/proc/self/maps", "r");
    if (f == nullptr) return false;
    char line[512];
    bool guard = false;
    while (fgets(line, sizeof line, f) != nullptr) {
        unsigned long lo, hi;
        char perms[5];
        if (sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) == 3 && lo <= a && a < hi) {
            guard = strncmp(perms, "---", 3) == 0;
            break;
        }
    }
    fclose(f);
    return guard;
}

// Its destructor runs after the thread's main function; the alternate stack
// lives as long as the thread's own stack, so it is still there.
struct AltstackAtExit {
    bool armed = false;
    ~AltstackAtExit() {
        if (armed) say(std::string("at exit ") + (has_altstack() ? "enabled" : "disabled") + "\n");
    }
};
thread_local AltstackAtExit altstack_at_exit;

// Waves of threads that are all alive at once: each must have its own
// alternate stack of the full size with its guard page below, whether the
// stack is fresh or one that an ended thread gave back.
void altstack_waves() {
    constexpr int kThreads = 12;  // more than are kept for reuse
    const size_t size = zelk::std::sys::pal::unix::stack_overflow::sigstack_size();
    bool distinct = true, sized = true, guarded = true;
    for (int wave = 0; wave < 3; ++wave) {
        std::vector<stack_t> seen(kThreads);
        std::atomic<int> arrived{0};
        std::atomic<bool> all_guarded{true};
        std::vector<zt::JoinHandle<void>> hs;
        for (int i = 0; i < kThreads; ++i)
            hs.push_back(zt::spawn([&, i] {
                sigaltstack(nullptr, &seen[i]);
                if (!guard_page_below(seen[i].ss_sp)) all_guarded = false;
                arrived.fetch_add(1);
                // Nobody ends before all have looked.
                while (arrived.load() < kThreads) zt::yield_now();
            }));
        for (auto& h : hs) (void)std::move(h).join();
        std::set<void*> bases;
        for (const stack_t& ss : seen) {
            if ((ss.ss_flags & SS_DISABLE) != 0) distinct = false;
            bases.insert(ss.ss_sp);
            if (ss.ss_size != size) sized = false;
        }
        if (bases.size() != kThreads) distinct = false;
        if (!all_guarded) guarded = false;
    }
    say(std::string("distinct ") + (distinct ? "yes" : "no") + "\nsize " + (sized ? "yes" : "no") +
        "\nguard " + (guarded ? "yes" : "no") + "\n");
    spawn_and_join("worker", [] { altstack_at_exit.armed = true; });
}

int scenario(const char* mode) {
    if (strcmp(mode, "main") == 0) {
        overflow_here();
    } else if (strcmp(mode, "worker") == 0) {
        spawn_and_join("worker", overflow_here);
    } else if (strcmp(mode, "unnamed") == 0) {
        spawn_and_join(nullptr, overflow_here);
    } else if (strcmp(mode, "long_name") == 0) {
        spawn_and_join("a-rather-long-worker-name", overflow_here);
    } else if (strcmp(mode, "worker_after_others") == 0) {
        // Ended threads leave their alternate stacks for later ones.
        for (int i = 0; i < 3; ++i) spawn_and_join(nullptr, [] {});
        spawn_and_join("worker", overflow_here);
    } else if (strcmp(mode, "guard_first_byte") == 0) {
        // A fault on the lowest byte of the recorded guard range.
        spawn_and_join("worker", [] {
            namespace so = zelk::std::sys::pal::unix::stack_overflow;
            auto info = so::thread_info::current_info();
            if (!info.found || info.guard_start == info.guard_end) return;
            say("tid " + std::to_string(::gettid()) + "\n");
            *reinterpret_cast<volatile char*>(info.guard_start) = 1;
        });
    } else if (strcmp(mode, "altstack_waves") == 0) {
        altstack_waves();
    } else if (strcmp(mode, "null") == 0) {
        // A write into the page at 0; not exactly null, which the undefined-
        // behaviour sanitizer would catch first.
        say("null\n");
        *reinterpret_cast<volatile int*>(near_null) = 1;
    } else if (strcmp(mode, "null_in_thread") == 0) {
        spawn_and_join("worker", [] { *reinterpret_cast<volatile int*>(near_null) = 1; });
    } else if (strcmp(mode, "kill") == 0) {
        // A SIGSEGV sent by a process names no faulting address.
        spawn_and_join("worker", [] {
            ::kill(::getpid(), SIGSEGV);
            // The default action ends the process before this returns.
            ::pause();
        });
    } else if (strcmp(mode, "tgkill") == 0) {
        spawn_and_join("worker", [] {
            ::tgkill(::getpid(), ::gettid(), SIGSEGV);
            ::pause();
        });
    } else if (strcmp(mode, "altstacks") == 0) {
        say(std::string("main ") + (has_altstack() ? "yes" : "no") + "\n");
        spawn_and_join(
            "worker", [] { say(std::string("thread ") + (has_altstack() ? "yes" : "no") + "\n"); });
    } else if (strcmp(mode, "exit_from_thread") == 0) {
        // The main thread's alternate stack stays mapped when another thread
        // runs the cleanup: the main thread still runs until C exit ends.
        stack_t ss{};
        sigaltstack(nullptr, &ss);
        static void* base;
        static size_t size;
        base = ss.ss_sp;
        size = ss.ss_size;
        atexit([] {
            bool mapped = ::msync(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) &
                                                          ~uintptr_t{4095}),
                                  4096, MS_ASYNC) == 0;
            say(std::string("main altstack ") + (mapped ? "mapped" : "unmapped") + "\n");
        });
        (void)size;
        spawn_and_join("worker", [] { zelk::std::process::exit(7); });
    } else if (strcmp(mode, "cleanup_on_main") == 0) {
        // The same check on the main thread: there the cleanup releases it.
        stack_t ss{};
        sigaltstack(nullptr, &ss);
        static void* base;
        base = ss.ss_sp;
        atexit([] {
            bool mapped = ::msync(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) &
                                                          ~uintptr_t{4095}),
                                  4096, MS_ASYNC) == 0;
            stack_t now{};
            sigaltstack(nullptr, &now);
            say(std::string("main altstack ") + (mapped ? "mapped" : "unmapped") +
                ((now.ss_flags & SS_DISABLE) != 0 ? ", disabled" : ", enabled") + "\n");
        });
        return 0;
    }
    (void)ignore;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (argc > 2 && strcmp(argv[2], "own_handlers") == 0) {
        // Installed before start-up: the library must leave both alone.
        struct sigaction sa {};
        sa.sa_handler = [](int) { _exit(42); };
        sigaction(SIGSEGV, &sa, nullptr);
        sigaction(SIGBUS, &sa, nullptr);
    }
    return fixture::start([mode]() -> int { return scenario(mode); }, argc, argv);
}
