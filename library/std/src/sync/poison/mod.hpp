// Lock poisoning: a flag that records that a thread panicked while it held a
// lock. It only reports; the error still carries the guard.
#pragma once

#include <atomic>
#include <utility>

#include "core/src/fmt/builders.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/result.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sync/lock_debug.hpp"

namespace zelk::std::sync::poison {

// Whether the thread was already panicking when it took the lock.
struct Guard {
    bool panicking;
};

class Flag {
public:
    constexpr Flag() = default;

    Guard guard() const { return Guard{panicking::panicking()}; }
    // A lock taken during unwinding is not poisoned by that same unwinding.
    void done(const Guard& g) {
        if (!g.panicking && panicking::panicking())
            failed_.store(true, ::std::memory_order_relaxed);
    }
    bool get() const { return failed_.load(::std::memory_order_relaxed); }
    void clear() { failed_.store(false, ::std::memory_order_relaxed); }

private:
    ::std::atomic<bool> failed_{false};
};

// A lock was poisoned; the guard (or data) is still inside.
template <class G>
class PoisonError {
public:
    static constexpr Str DISPLAY = "poisoned lock: another task failed inside";

    explicit PoisonError(G g) : guard_(::std::move(g)) {}
    G into_inner() && { return ::std::move(guard_); }
    const G& get_ref() const { return guard_; }
    G& get_mut() { return guard_; }

private:
    G guard_;
};

template <class G>
using LockResult = Result<G, PoisonError<G>>;

// A non-blocking acquisition failed: poisoned (guard inside) or would block.
template <class G>
class TryLockError {
public:
    static constexpr Str WOULD_BLOCK_DISPLAY = "try_lock failed because the operation would block";

    static TryLockError would_block() { return TryLockError(); }
    explicit TryLockError(PoisonError<G> e) : poisoned_(::std::move(e)) {}

    bool is_would_block() const { return poisoned_.is_none(); }
    bool is_poisoned() const { return poisoned_.is_some(); }
    // The poison error; call only when `is_poisoned()`.
    PoisonError<G> into_poison_error() && { return ::std::move(*poisoned_); }

private:
    TryLockError() = default;
    Option<PoisonError<G>> poisoned_;
};

template <class G>
using TryLockResult = Result<G, TryLockError<G>>;

// The texts do not show the guard, which may not be formattable.
template <class G>
core::fmt::Result fmt_display(const PoisonError<G>& e, core::fmt::Formatter& f) {
    return f.pad(e.DISPLAY);
}
template <class G>
core::fmt::Result fmt_debug(const PoisonError<G>&, core::fmt::Formatter& f) {
    return f.debug_struct("PoisonError").finish_non_exhaustive();
}
template <class G>
core::fmt::Result fmt_display(const TryLockError<G>& e, core::fmt::Formatter& f) {
    return f.pad(e.is_would_block() ? TryLockError<G>::WOULD_BLOCK_DISPLAY
                                    : PoisonError<G>::DISPLAY);
}
template <class G>
core::fmt::Result fmt_debug(const TryLockError<G>& e, core::fmt::Formatter& f) {
    if (e.is_would_block()) return f.debug_tuple("WouldBlock").finish();
    return f.debug_tuple("Poisoned").finish_non_exhaustive();
}

// `guard` as success, or as the error when the flag is set.
template <class G>
LockResult<G> map_result(bool poisoned, G guard) {
    if (poisoned) return Err(PoisonError<G>(::std::move(guard)));
    return Ok(::std::move(guard));
}

}  // namespace zelk::std::sync::poison
