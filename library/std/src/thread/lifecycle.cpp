#include "std/src/thread/lifecycle.hpp"

#include <pthread.h>

#include "core/src/panicking.hpp"
#include "panic_unwind/src/gcc.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "std/src/sys/pal/unix/stack_overflow.hpp"
#include "std/src/sys/thread/unix.hpp"
#include "std/src/thread/current.hpp"

namespace zelk::std::thread::lifecycle {

ThreadInit* new_init(Thread handle, BoxedFnOnce start) {
    return ::zelk::alloc::boxed::Box<ThreadInit>::new_(
               ThreadInit{::std::move(handle), ::std::move(start)})
        .into_raw();
}

void drop_init(ThreadInit* init) { (void)::zelk::alloc::boxed::Box<ThreadInit>::from_raw(init); }

namespace {

void run(void* p) {
    auto* init = static_cast<ThreadInit*>(p);
    // 1-2. The copy is the reference that the current-thread slot owns.
    current::set_current(init->handle);
    // 3. The OS keeps at most 15 bytes of a name.
    if (const char* name = init->handle.cname(); name != nullptr)
        sys::thread::unix::set_name(name);
    else if (init->handle.name().is_some())
        sys::thread::unix::set_name("main");
    // 4. The package goes before the routine runs.
    BoxedFnOnce start = ::std::move(init->start);
    sys::thread::unix::StackInfo stack = init->stack;
    drop_init(init);
    sys::pal::unix::stack_overflow::Handler handler =
        sys::pal::unix::stack_overflow::imp::make_thread_handler(stack);
    // 5. The routine is freed before the handler goes.
    {
        BoxedFnOnce routine = ::std::move(start);
        auto f = routine.as_ref();
        sys::backtrace::begin_short_backtrace([&f] { f.vtable->call(f.data); });
    }
}

}  // namespace

// The generic routine catches the program's panics; one that gets here
// would cross a frame that cannot unwind.
extern "C" void* thread_start(void* init) {
    void* exception = __zelkc::__zelk_try(run, init);
    if (exception != nullptr) core::panicking::panic_cannot_unwind();
    return nullptr;
}

}  // namespace zelk::std::thread::lifecycle
