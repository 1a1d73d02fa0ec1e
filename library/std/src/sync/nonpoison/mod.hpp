// Locks without a poison flag: what the panic machinery itself uses, since a
// panic must not make its own locks report failure.
#pragma once

#include "core/src/result.hpp"

namespace zelk::std::sync::nonpoison {

// A non-blocking acquisition found the lock taken.
struct WouldBlock {
    static constexpr Str DISPLAY = "try_lock failed because the operation would block";
    static constexpr Str DEBUG = "WouldBlock";
};

template <class G>
using TryLockResult = Result<G, WouldBlock>;

}  // namespace zelk::std::sync::nonpoison
