#include "std/src/sys/backtrace/mod.hpp"

namespace zelk::std::sys::backtrace {

// The empty asm after the call keeps the call from becoming a jump, so the
// marker frame stays on the stack while `f` runs.
[[gnu::noinline]] void __zelk_end_short_backtrace(void (*f)(void*), void* data) {
    f(data);
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void __zelk_begin_short_backtrace(void (*f)(void*), void* data) {
    f(data);
    asm volatile("" ::: "memory");
}

}  // namespace zelk::std::sys::backtrace
