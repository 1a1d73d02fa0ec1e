// The panic count: how many panics are in progress, process-wide and on this
// thread. Locks ask it whether the current thread is panicking.
#pragma once

#include <atomic>

#include "core/src/option.hpp"

namespace zelk::std::panicking::panic_count {

// Bit 63 of the global count: every later panic aborts without a hook.
inline constexpr u64 ALWAYS_ABORT_FLAG = u64{1} << 63;

// Bits 0-62: panics in progress in the whole process.
ZELK_EXPORT extern constinit ::std::atomic<u64> GLOBAL_PANIC_COUNT;

enum class MustAbort : u8 { AlwaysAbort, PanicInHook };

// Counts a starting panic; `None` means go on, otherwise the abort verdict.
ZELK_EXPORT Option<MustAbort> increase(bool run_panic_hook);
// A caught panic: lowers both counts and leaves the hook state.
ZELK_EXPORT void decrease();
ZELK_EXPORT void finished_panic_hook();
ZELK_EXPORT usize get_count();
ZELK_EXPORT bool is_zero_slow_path();

// When no thread panics, the answer needs no thread-local access.
inline bool count_is_zero() {
    if ((GLOBAL_PANIC_COUNT.load(::std::memory_order_relaxed) & ~ALWAYS_ABORT_FLAG) == 0)
        return true;
    return is_zero_slow_path();
}

}  // namespace zelk::std::panicking::panic_count

namespace zelk::std::panicking {
inline bool panicking() { return !panic_count::count_is_zero(); }
}  // namespace zelk::std::panicking

#include "alloc/src/boxed.hpp"
#include "core/src/any.hpp"
#include "core/src/fmt/rt.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/panic/payload.hpp"
#include "core/src/panicking.hpp"
#include "core/src/result.hpp"
#include "panic_unwind/src/gcc.hpp"

namespace zelk::std::panic {

// What a panic hook receives.
struct PanicHookInfo {
    core::any::AnyRef payload;
    const core::panic::Location* location;
    bool can_unwind;
    bool force_no_backtrace;
};

// "panicked at {location}", then ":\n" and the text when the payload is text.
ZELK_EXPORT core::fmt::Result fmt_display(const PanicHookInfo& info, core::fmt::Formatter& f);

// The table of a boxed hook: one call with the hook information.
struct HookVTable {
    core::dyn::Header header;
    void (*call)(const void* self, const PanicHookInfo& info);
};
using BoxedHook = ::zelk::alloc::boxed::DynBox<HookVTable>;

template <class F>
inline constexpr HookVTable HOOK_VTABLE_FOR{
    core::dyn::header_for<F>(),
    [](const void* self, const PanicHookInfo& info) { (*static_cast<const F*>(self))(info); }};

// Boxes a C++ callable taking `const PanicHookInfo&` as a hook.
template <class F>
BoxedHook hook_from(F f) {
    return BoxedHook::new_(::std::move(f), &HOOK_VTABLE_FOR<F>);
}

// A caught panic's payload (`Box<dyn Any>`).
using Payload = ::zelk::alloc::boxed::DynBox<core::any::AnyVTable>;

}  // namespace zelk::std::panic

namespace zelk::std::panicking {

using panic::BoxedHook;
using panic::PanicHookInfo;

// Replaces the hook; the old one is dropped after the lock is released.
ZELK_EXPORT void set_hook(BoxedHook hook,
                          const core::panic::Location& loc = SourceLocation::current());
// Removes the hook, leaving the default; returns the old one (the default
// hook as a callable when none was set).
ZELK_EXPORT BoxedHook take_hook();
ZELK_EXPORT void default_hook(const PanicHookInfo& info);

// The text of a payload that is a string slice or an owned string, else
// "Box<dyn Any>".
ZELK_EXPORT Str payload_as_str(core::any::AnyRef payload);

// The handler of the freestanding layer's panics (`__zelkc::zelk_begin_unwind`).
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_handler(
    const core::panic::panic_info::PanicInfo& info);

// The common path of every panic: count, hook, then unwind or abort.
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_with_hook(core::panic::PanicPayload payload,
                                                        const core::panic::Location& location,
                                                        bool can_unwind, bool force_no_backtrace);
// Raises static text as the payload, with unwinding.
[[noreturn]] ZELK_EXPORT ZELK_COLD void begin_panic(
    Str msg, const core::panic::Location& loc = SourceLocation::current());
// Re-raises a caught payload without running the hook.
[[noreturn]] ZELK_EXPORT ZELK_COLD void resume_unwind(panic::Payload payload);

namespace catch_unwind {
// The catch side: takes the payload out of a caught exception and lowers the
// panic counts.
ZELK_EXPORT panic::Payload cleanup(void* exception);
}  // namespace catch_unwind

// Calling it with static text raises a begin-panic payload.
ZELK_EXPORT extern void (*const EMPTY_PANIC)(Str msg);

}  // namespace zelk::std::panicking

namespace zelk::__zelkc {
extern "C" [[noreturn]] ZELK_EXPORT void __zelk_abort();
}

namespace zelk::std::panic {

// Runs `f()`; a panic that unwinds out of it is caught and its payload
// returned. For functions returning nothing the success value is `Unit`.
template <class F>
auto catch_unwind(F f) {
    using R = decltype(f());
    using V = ::std::conditional_t<::std::is_void_v<R>, core::result::Unit, R>;
    struct Call {
        F* f;
        Option<V> result;
    } call{&f, None};
    void* exception = __zelkc::__zelk_try(
        [](void* p) {
            auto* c = static_cast<Call*>(p);
            if constexpr (::std::is_void_v<R>) {
                (*c->f)();
                c->result = core::result::Unit{};
            } else {
                c->result = (*c->f)();
            }
        },
        &call);
    using Out = Result<V, Payload>;
    if (exception == nullptr) return Out(Ok(::std::move(call.result).unwrap()));
    return Out(Err(panicking::catch_unwind::cleanup(exception)));
}

using panicking::resume_unwind;
using panicking::set_hook;
using panicking::take_hook;

}  // namespace zelk::std::panic
