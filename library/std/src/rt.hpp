// The runtime entry that every program's generated C `main` calls, and the
// one-time cleanup on the way out.
#pragma once

#include <type_traits>

#include "core/src/dyn.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::rt {

// The table of the program's `main`: called once, yields the exit code.
struct MainVTable {
    // Drop, size and alignment of the callable.
    core::dyn::Header header;
    // Runs the program's `main` and returns its exit code.
    i32 (*call)(const void* self);
};
// The program's `main` as the runtime entry takes it: the callable and its table.
using Main = core::dyn::Ref<MainVTable>;

// The table of a C++ callable `F` that returns an `i32`.
template <class F>
inline constexpr MainVTable MAIN_VTABLE_FOR{
    core::dyn::header_for<F>(),
    [](const void* self) -> i32 { return (*static_cast<const F*>(self))(); }};

// Prepares the process, runs `main` and returns its exit code (sign-extended),
// or 101 when it panicked.
ZELK_EXPORT isize lang_start_internal(Main main, isize argc, const char* const* argv, u8 sigpipe);

// The entry for a C++ program, as the compiler's entry shim does it: prepares
// the process, runs `fn` (returning an integer exit code, or nothing for 0)
// and cleans up. Without it, output that does not end in a newline is lost
// at exit, a panic that escapes cannot unwind, and the main thread has no
// name. A panic in `fn` is reported and gives exit code 101.
// `int main(int argc, char** argv) { return zelk::std::rt::run(argc, argv, body); }`
template <class F>
int run(int argc, char** argv, F fn, u8 sigpipe = 0) {
    auto body = [&fn]() -> i32 {
        if constexpr (::std::is_void_v<decltype(fn())>) {
            fn();
            return 0;
        } else {
            static_assert(::std::is_integral_v<decltype(fn())>,
                          "the program's main returns an integer exit code or nothing");
            return static_cast<i32>(fn());
        }
    };
    Main m{&body, &MAIN_VTABLE_FOR<decltype(body)>};
    return static_cast<int>(lang_start_internal(m, argc, argv, sigpipe));
}

// Flushes standard output and makes it unbuffered; runs once per process.
ZELK_EXPORT void cleanup();

// Where a panic that escapes start-up or cleanup ends.
[[noreturn]] ZELK_EXPORT ZELK_COLD void handle_rt_panic();

}  // namespace zelk::std::rt

// Defines the C `main` of a program whose body is `fn`, through `run`:
// `ZELK_MAIN(program_main)` or `ZELK_MAIN([] { ... })`.
#define ZELK_MAIN(fn) \
    int main(int argc, char** argv) { return ::zelk::std::rt::run(argc, argv, fn); }
