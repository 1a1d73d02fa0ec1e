// What a new OS thread receives (the start package) and the routine it runs
// first; the closure types shared by the spawn path.
#pragma once

#include "alloc/src/boxed.hpp"
#include "core/src/dyn.hpp"
#include "std/src/sys/thread/unix.hpp"
#include "std/src/thread/thread.hpp"

namespace zelk::std::thread::lifecycle {

// A boxed callable run once (`Box<dyn FnOnce()>`): `call` runs it, dropping
// the box then destroys and frees it.
struct FnOnceVTable {
    core::dyn::Header header;
    void (*call)(void* self);
};
using BoxedFnOnce = ::zelk::alloc::boxed::DynBox<FnOnceVTable>;

template <class F>
inline constexpr FnOnceVTable FN_ONCE_VTABLE_FOR{core::dyn::header_for<F>(),
                                                 [](void* self) { (*static_cast<F*>(self))(); }};

template <class F>
BoxedFnOnce box_fn_once(F f) {
    return BoxedFnOnce::new_(static_cast<F&&>(f), &FN_ONCE_VTABLE_FOR<F>);
}

// The start package, boxed and handed to the new OS thread.
struct ThreadInit {
    Thread handle;
    BoxedFnOnce start;
    // Filled in by the OS layer before the thread starts.
    sys::thread::unix::StackInfo stack{};
};

// Boxes the package; the OS thread takes ownership of the pointer.
ZELK_EXPORT ThreadInit* new_init(Thread handle, BoxedFnOnce start);
// Drops a package that never reached a thread.
ZELK_EXPORT void drop_init(ThreadInit* init);

// The OS thread's start routine: current thread, OS name, stack-overflow
// handler, the boxed routine, then the handler's removal.
extern "C" void* thread_start(void* init);

}  // namespace zelk::std::thread::lifecycle
