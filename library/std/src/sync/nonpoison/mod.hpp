// Locks without a poison flag: what the panic machinery itself uses, since a
// panic must not make its own locks report failure.
#pragma once

#include "core/src/fmt/builders.hpp"
#include "core/src/result.hpp"
#include "std/src/sync/lock_debug.hpp"

namespace zelk::std::sync::nonpoison {

// A non-blocking acquisition found the lock taken.
struct WouldBlock {
    static constexpr Str DISPLAY = "try_lock failed because the operation would block";
};
inline core::fmt::Result fmt_display(const WouldBlock& e, core::fmt::Formatter& f) {
    return f.pad(e.DISPLAY);
}
inline core::fmt::Result fmt_debug(const WouldBlock&, core::fmt::Formatter& f) {
    return f.debug_struct("WouldBlock").finish();
}

template <class G>
using TryLockResult = Result<G, WouldBlock>;

}  // namespace zelk::std::sync::nonpoison
