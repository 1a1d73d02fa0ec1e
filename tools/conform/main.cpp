// The driver starts like a compiled program: its C `main` hands the program's
// main to the runtime, with the default SIGPIPE policy.
#include "driver.hpp"
#include "std/src/rt.hpp"
#include "std/src/sys/pal/unix/mod.hpp"

namespace zelk::conform {
namespace {

struct ConformMain {
    i32 operator()() const { return run(); }
};

isize start(isize argc, const char* const* argv) {
    ConformMain main;
    std::rt::Main entry{&main, &std::rt::MAIN_VTABLE_FOR<ConformMain>};
    return std::rt::lang_start_internal(entry, argc, argv, std::sys::pal::unix::sigpipe::DEFAULT);
}

}  // namespace
}  // namespace zelk::conform

int main(int argc, char** argv) { return static_cast<int>(zelk::conform::start(argc, argv)); }
