// A tour of what the library offers so far, written the way a compiled Zelk
// program uses it: the generated C main hands the program's main to the
// runtime entry, which prepares the process, runs main and returns its exit
// code. Run it with an argument to choose that code: `showcase 3; echo $?`.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "alloc/src/alloc.hpp"
#include "alloc/src/boxed.hpp"
#include "alloc/src/rc.hpp"
#include "std/src/process.hpp"
#include "std/src/rt.hpp"
#include "std/src/sys/args/unix.hpp"

namespace {

namespace zalloc = zelk::alloc;
using zelk::core::alloc::Layout;

// Standard output arrives with a later part of the library; until then the
// tour writes its lines straight to descriptor 1.
void say(const char* s) {
    for (size_t n = strlen(s); n > 0;) {
        ssize_t w = ::write(1, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void say_number(const char* label, unsigned long v) {
    char buf[32];
    int i = sizeof buf;
    buf[--i] = '\0';
    buf[--i] = '\n';
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    say(label);
    say(buf + i);
}

struct Point {
    long x, y;
};

int program_main() {
    namespace args = zelk::std::sys::args::unix::imp;
    say("zelk showcase\n");
    say_number("  process id:            ", zelk::std::process::id());
    say_number("  arguments seen:        ", static_cast<unsigned long>(args::ARG_COUNT.load()));

    // A boxed value: one allocation through the global entry points.
    auto p = zalloc::boxed::Box<Point>::new_(Point{3, 4});
    say_number("  boxed point x*x+y*y:   ", static_cast<unsigned long>(p->x * p->x + p->y * p->y));

    // A buffer grown in place, then moved to a stricter alignment.
    auto r = zalloc::alloc::Global::allocate(Layout::from_size_align(16, 8).unwrap());
    unsigned char* buf = std::move(r).unwrap();
    memcpy(buf, "zelk", 4);
    buf = zalloc::alloc::Global::grow(buf, Layout::from_size_align(16, 8).unwrap(),
                                      Layout::from_size_align(4096, 64).unwrap())
              .unwrap();
    say_number("  grown buffer aligned:  ", reinterpret_cast<unsigned long>(buf) % 64 == 0);
    say_number("  contents kept:         ", memcmp(buf, "zelk", 4) == 0);
    zalloc::alloc::Global::deallocate(buf, Layout::from_size_align(4096, 64).unwrap());

    // Empty requests never reach the allocator.
    void* empty = zalloc::boxed::box_new_uninit(Layout::from_size_align(0, 32).unwrap());
    say_number("  empty box address:     ", reinterpret_cast<unsigned long>(empty));

    Layout rc = zalloc::rc::rc_inner_layout_for_value_layout(Layout::new_<Point>());
    say_number("  counted box size:      ", rc.size());

    const char* const* argv = args::ARG_VECTOR.load();
    int code = args::ARG_COUNT.load() > 1 ? atoi(argv[1]) : 0;
    say_number("  exit code:             ", static_cast<unsigned long>(code));
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    auto body = [] { return program_main(); };
    zelk::std::rt::Main m{&body, &zelk::std::rt::MAIN_VTABLE_FOR<decltype(body)>};
    return static_cast<int>(zelk::std::rt::lang_start_internal(m, argc, argv, 0));
}
