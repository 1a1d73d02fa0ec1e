// The once core: one futex word. Low two bits: 3 incomplete (the initial
// value), 1 running, 2 poisoned, 0 complete; bit 2: someone sleeps on it.
#pragma once

#include <utility>

#include "core/src/fmt/builders.hpp"
#include "core/src/panic/location.hpp"
#include "std/src/sys/sync/mod.hpp"

namespace zelk::std::sys::sync::once::futex {

inline constexpr u32 INCOMPLETE = 3;
inline constexpr u32 POISONED = 2;
inline constexpr u32 RUNNING = 1;
inline constexpr u32 COMPLETE = 0;
inline constexpr u32 QUEUED = 4;
inline constexpr u32 STATE_MASK = 3;

// Handed to the initialiser: the value the word gets on a normal return, and
// whether an earlier attempt left the once poisoned.
struct OnceState {
    u32 set_state_to;
    bool poisoned;

    bool is_poisoned() const { return poisoned; }
    // A normal return then leaves the once poisoned, without a panic.
    void poison() { set_state_to = POISONED; }
};
inline core::fmt::Result fmt_debug(const OnceState& s, core::fmt::Formatter& f) {
    return f.debug_struct_field1_finish("OnceState", "poisoned",
                                        core::fmt::DebugRef::of(s.poisoned));
}

// The initialiser as one callable operation.
struct InitFn {
    void* data;
    void (*call)(void* data, OnceState& state);
};

class Once {
public:
    constexpr Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    bool is_completed() const { return state_and_queued.load(::std::memory_order_acquire) == 0; }

    // Entered only while the once is not complete.
    template <class F>
    void call(bool ignore_poisoning, F&& f, SourceLocation loc) {
        using Fn = ::std::remove_reference_t<F>;
        call_slow(ignore_poisoning,
                  InitFn{const_cast<void*>(static_cast<const void*>(&f)),
                         [](void* d, OnceState& s) { (*static_cast<Fn*>(d))(s); }},
                  loc);
    }
    ZELK_EXPORT ZELK_COLD void call_slow(bool ignore_poisoning, InitFn f, SourceLocation loc);
    ZELK_EXPORT ZELK_COLD void wait(bool ignore_poisoning, SourceLocation loc);

    // For owners with exclusive access (taking a value out of a once-cell).
    void reset_incomplete() { state_and_queued.store(INCOMPLETE, ::std::memory_order_relaxed); }

    Futex state_and_queued{INCOMPLETE};
};

inline constexpr Str POISONED_MESSAGE = "Once instance has previously been poisoned";

}  // namespace zelk::std::sys::sync::once::futex
