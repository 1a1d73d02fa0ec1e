// Panics as exceptions of the system unwinder: the exception object that
// carries a payload, raising it, and taking the payload back at a catcher.
#pragma once

#include <unwind.h>

#include "core/src/any.hpp"
#include "core/src/panic/payload.hpp"
#include "core/src/panicking.hpp"

namespace zelk::panic_unwind::imp {

// "QXV\0ZELK" in memory order.
inline constexpr u64 ZELK_EXCEPTION_CLASS = 0x4b4c455a00565851ULL;

// Starts with the unwinder's own header, so a pointer to it is what the
// unwinder passes around.
struct Exception {
    _Unwind_Exception header;
    const u8* canary;
    core::any::AnyRef cause;
};

namespace panic {
void exception_cleanup(_Unwind_Reason_Code, _Unwind_Exception* exception);
}

}  // namespace zelk::panic_unwind::imp

namespace zelk::__zelkc {
extern "C" {
// Raises the payload; returns only when unwinding could not start.
ZELK_EXPORT u32 __zelk_start_panic(core::panic::PanicPayload payload);
// Frees the exception at a catcher and hands back its payload (the caller owns
// it). A foreign exception aborts. The two-word result is the entry point's
// fixed interface, which clang would warn about in C linkage.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
ZELK_EXPORT core::any::AnyRef __zelk_panic_cleanup(void* exception);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
[[noreturn]] ZELK_EXPORT void __zelk_drop_panic();
[[noreturn]] ZELK_EXPORT void __zelk_foreign_exception();
// The last step of every panic; aborts if unwinding could not start.
[[noreturn]] ZELK_EXPORT void zelk_panic(core::panic::PanicPayload payload);
}
}  // namespace zelk::__zelkc
