#include "std/src/sys/args/unix.hpp"

namespace zelk::std::sys::args::unix::imp {

constinit ::std::atomic<isize> ARG_COUNT{0};
constinit ::std::atomic<const char* const*> ARG_VECTOR{nullptr};

void init(isize argc, const char* const* argv) {
    ARG_COUNT.store(argc, ::std::memory_order_relaxed);
    ARG_VECTOR.store(argv, ::std::memory_order_relaxed);
}

namespace {
// glibc passes (argc, argv, envp) to init-array entries of shared objects.
void init_wrapper(int argc, char** argv, char**) { init(argc, argv); }
}  // namespace

// The entry in .init_array: the C library calls it when the object is loaded.
using InitFn = void (*)(int, char**, char**);
[[gnu::section(".init_array"), gnu::used]] constinit InitFn ARGV_INIT_ARRAY = init_wrapper;

}  // namespace zelk::std::sys::args::unix::imp
