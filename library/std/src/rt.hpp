// The runtime entry that every program's generated C `main` calls, and the
// one-time cleanup on the way out.
#pragma once

#include "core/src/dyn.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::rt {

// The table of the program's `main`: called once, yields the exit code.
struct MainVTable {
    core::dyn::Header header;
    i32 (*call)(const void* self);
};
using Main = core::dyn::Ref<MainVTable>;

template <class F>
inline constexpr MainVTable MAIN_VTABLE_FOR{
    core::dyn::header_for<F>(),
    [](const void* self) -> i32 { return (*static_cast<const F*>(self))(); }};

// Prepares the process, runs `main` and returns its exit code (sign-extended),
// or 101 when it panicked.
ZELK_EXPORT isize lang_start_internal(Main main, isize argc, const char* const* argv, u8 sigpipe);

// Flushes standard output and makes it unbuffered; runs once per process.
ZELK_EXPORT void cleanup();

// Where a panic that escapes start-up or cleanup ends.
[[noreturn]] ZELK_EXPORT ZELK_COLD void handle_rt_panic();

}  // namespace zelk::std::rt
