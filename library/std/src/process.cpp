#include "std/src/process.hpp"

#include <unistd.h>

#include "std/src/rt.hpp"
#include "std/src/sys/exit.hpp"
#include "std/src/sys/pal/unix/mod.hpp"

namespace zelk::std::process {

void exit(i32 code) {
    rt::cleanup();
    sys::exit::exit(code);
}

void abort() { sys::pal::unix::abort_internal(); }

u32 id() { return static_cast<u32>(::getpid()); }

void ExitCode::exit_process() const { exit(code_); }

}  // namespace zelk::std::process
