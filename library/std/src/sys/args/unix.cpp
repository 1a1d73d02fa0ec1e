#include "std/src/sys/args/unix.hpp"

namespace zelk::std::sys::args::unix::imp {

constinit ::std::atomic<isize> ARG_COUNT{0};
constinit ::std::atomic<const char* const*> ARG_VECTOR{nullptr};

void init(isize argc, const char* const* argv) {
    ARG_COUNT.store(argc, ::std::memory_order_relaxed);
    ARG_VECTOR.store(argv, ::std::memory_order_relaxed);
}

Vec<ffi::os_str::OsString> args() {
    const char* const* argv = ARG_VECTOR.load(::std::memory_order_relaxed);
    isize argc = ARG_COUNT.load(::std::memory_order_relaxed);
    Vec<ffi::os_str::OsString> out;
    if (argv == nullptr || argc <= 0) return out;
    out.reserve(static_cast<usize>(argc));
    for (isize i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (a == nullptr) break;
        out.push(ffi::os_str::OsString::from(ffi::os_str::OsStr(
            Slice<const u8>{reinterpret_cast<const u8*>(a), __builtin_strlen(a)})));
    }
    return out;
}

namespace {
// glibc passes (argc, argv, envp) to init-array entries of shared objects.
void init_wrapper(int argc, char** argv, char**) { init(argc, argv); }
}  // namespace

// The entry in .init_array: the C library calls it when the object is loaded.
using InitFn = void (*)(int, char**, char**);
[[gnu::section(".init_array"), gnu::used]] constinit InitFn ARGV_INIT_ARRAY = init_wrapper;

}  // namespace zelk::std::sys::args::unix::imp
