/*
 * Carries a panic payload through the system unwinder. zelk_panic hands the payload to
 * __zelk_start_panic, which moves it into a heap Exception and raises that; at the catcher,
 * __zelk_panic_cleanup checks the class and the canary, frees the object and returns the payload.
 * When foreign code disposes of the exception instead, the unwinder calls exception_cleanup, which
 * drops the payload and ends the process. The fatal messages go to descriptor 2 and are followed
 * by an abort.
 */
#include "panic_unwind/src/gcc.hpp"

#include <errno.h>
#include <unistd.h>

#include "alloc/src/alloc.hpp"
#include "alloc/src/boxed.hpp"
#include "core/src/panicking.hpp"
#include "std/src/process.hpp"
#include "std/src/sys/stdio/unix.hpp"

namespace zelk::panic_unwind::imp {

namespace {

// Only its address matters: each loaded copy of the library has its own.
constinit const u8 CANARY = 0;

using core::alloc::Layout;

constexpr Layout EXCEPTION_LAYOUT = Layout::new_<Exception>();

void free_exception(Exception* e) {
    alloc::alloc::Global::deallocate(reinterpret_cast<u8*>(e), EXCEPTION_LAYOUT);
}

// These messages go out whole with plain writes: no lock, no allocation.
[[noreturn]] void abort_with(Str msg) {
    const char* p = msg.ptr;
    usize left = msg.len;
    while (left > 0) {
        // A write may take only part of the message, so the loop moves on by what was accepted. An
        // interrupted call is retried; any other error, or a zero result, gives up on the text,
        // because the abort matters more.
        ssize_t n = ::write(2, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<usize>(n);
    }
    std::process::abort();
}

}  // namespace

void panic::exception_cleanup(_Unwind_Reason_Code, _Unwind_Exception* exception) {
    auto* e = reinterpret_cast<Exception*>(exception);
    // Copied out first, since the cause lies inside the object freed on the next line.
    core::any::AnyRef cause = e->cause;
    free_exception(e);
    // The payload's drop must not unwind out of the unwinder's callback, into
    // frames of another language. Caught here whatever the frames above.
    void* nested = __zelkc::__zelk_try(
        [](void* p) {
            auto* c = static_cast<core::any::AnyRef*>(p);
            alloc::boxed::DynBox<core::any::AnyVTable> payload(c->data, c->vtable);
        },
        &cause);
    // A non-null result means that the payload's own drop panicked.
    if (nested != nullptr) core::panicking::panic_cannot_unwind();
    // A panic that foreign code has swallowed cannot go on, so even an orderly drop ends in an
    // abort.
    __zelkc::__zelk_drop_panic();
}

}  // namespace zelk::panic_unwind::imp

namespace zelk::__zelkc {

using panic_unwind::imp::Exception;

u32 __zelk_start_panic(core::panic::PanicPayload payload) {
    core::any::AnyRef cause = payload.vtable->take_box(payload.data);
    // Owns the payload until into_raw hands it to the exception, so an unwind out of the
    // allocation in between would still drop it.
    alloc::boxed::DynBox<core::any::AnyVTable> owned(cause.data, cause.vtable);
    void* mem = alloc::boxed::box_new_uninit(panic_unwind::imp::EXCEPTION_LAYOUT);
    auto* e = static_cast<Exception*>(mem);
    // The memory comes uninitialised, and the unwinder keeps private fields in its header.
    __builtin_memset(&e->header, 0, sizeof e->header);
    e->header.exception_class = panic_unwind::imp::ZELK_EXCEPTION_CLASS;
    e->header.exception_cleanup = panic_unwind::imp::panic::exception_cleanup;
    e->canary = &panic_unwind::imp::CANARY;
    e->cause = static_cast<alloc::boxed::DynBox<core::any::AnyVTable>&&>(owned).into_raw();
    return static_cast<u32>(_Unwind_RaiseException(&e->header));
}

core::any::AnyRef __zelk_panic_cleanup(void* exception) {
    auto* e = static_cast<Exception*>(exception);
    // The class must be compared first: a foreign exception shares only the header with Exception,
    // so its canary field may not exist.
    if (e->header.exception_class != panic_unwind::imp::ZELK_EXCEPTION_CLASS) {
        _Unwind_DeleteException(&e->header);
        __zelk_foreign_exception();
    }
    // The right class with another canary address means a different loaded copy of the library
    // raised it, whose layout and heap need not match this one's.
    if (e->canary != &panic_unwind::imp::CANARY) __zelk_foreign_exception();
    core::any::AnyRef cause = e->cause;
    panic_unwind::imp::free_exception(e);
    return cause;
}

void __zelk_drop_panic() {
    panic_unwind::imp::abort_with("fatal runtime error: Zelk panics must be rethrown, aborting\n");
}

void __zelk_foreign_exception() {
    panic_unwind::imp::abort_with(
        "fatal runtime error: Zelk cannot catch foreign exceptions, aborting\n");
}

void zelk_panic(core::panic::PanicPayload payload) {
    u32 code = __zelk_start_panic(payload);
    using std::sys::stdio::unix::Stderr;
    Stderr::write_all("fatal runtime error: failed to initiate panic, error ");
    Stderr::write_decimal(code);
    Stderr::write_all(", aborting\n");
    std::process::abort();
}

}  // namespace zelk::__zelkc
