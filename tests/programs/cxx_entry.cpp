// A C++ program entered the recommended way, through `zelk::std::rt::run`,
// using the printing and assertion conveniences. The first argument picks
// what it does.
#include <string.h>

#include "zelk/zelk.hpp"

namespace {

namespace zstd = zelk::std;

int program(int argc, const char* mode) {
    auto n = static_cast<zelk::usize>(argc);
    if (strcmp(mode, "tail") == 0) {
        // Output without a final newline still reaches the descriptor.
        zstd::println<"line {}">(1);
        zstd::print<"tail without newline {:>4}">(42);
        return 0;
    }
    if (strcmp(mode, "code") == 0) return 7;
    if (strcmp(mode, "panic") == 0) ZELK_PANIC("escaped with {} and {:?}", 3, zelk::Str("x"));
    if (strcmp(mode, "assert") == 0) ZELK_ASSERT(n > 5);
    if (strcmp(mode, "assert_msg") == 0) ZELK_ASSERT(n > 5, "only {} arguments", n);
    if (strcmp(mode, "assert_eq") == 0) ZELK_ASSERT_EQ(n, zelk::usize{9});
    if (strcmp(mode, "assert_ne") == 0) ZELK_ASSERT_NE(n, zelk::usize{2}, "same: {}", 2);
    if (strcmp(mode, "stderr") == 0) {
        zstd::eprint<"e{}">(1);
        zstd::eprintln<" {:?}">(zelk::Str("q"));
        return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    return zelk::std::rt::run(argc, argv, [&] { return program(argc, mode); });
}
