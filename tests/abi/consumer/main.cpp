// A program outside the tree, built only from the installed headers and
// library: it enters through the runtime, prints with the conveniences and
// allocates through the heap layer. Each failure has its own exit code; 7
// means every step worked. With the argument "panic" it panics instead.
#include <string.h>

#include "zelk/zelk.hpp"

namespace za = zelk::alloc;
using zelk::core::alloc::Layout;

namespace {

int program(const char* mode) {
    if (strcmp(mode, "panic") == 0) ZELK_PANIC("consumer panicked with {}", 42);

    Layout layout = Layout::from_size_align_unchecked(4096, 64);
    auto block = za::alloc::Global::allocate(layout);
    if (!block.is_ok()) return 10;
    unsigned char* p = block.value();
    if (reinterpret_cast<zelk::usize>(p) % 64 != 0) return 11;
    for (zelk::usize i = 0; i < layout.size(); ++i) p[i] = static_cast<unsigned char>(i);
    for (zelk::usize i = 0; i < layout.size(); ++i)
        if (p[i] != static_cast<unsigned char>(i)) return 12;
    za::alloc::Global::deallocate(p, layout);

    zelk::Vec<int> v{1, 2, 3};
    zelk::String s = zelk::std::format<"{:?} {:#x}">(v, 255);
    ZELK_ASSERT_EQ(s.len(), zelk::usize{14});
    zelk::std::println<"consumer: {}">(s);
    // Flushed at exit by the runtime although no newline follows.
    zelk::std::print<"last line without newline">();
    return 7;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    return zelk::std::rt::run(argc, argv, [mode] { return program(mode); });
}
