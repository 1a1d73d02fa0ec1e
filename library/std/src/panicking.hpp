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
