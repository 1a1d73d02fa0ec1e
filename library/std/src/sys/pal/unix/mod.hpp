// Process set-up that start-up needs from the platform.
#pragma once

#include <atomic>

#include "core/src/prelude.hpp"

namespace zelk::std::sys::pal::unix {

// The SIGPIPE policy byte that the compiler passes to start-up.
namespace sigpipe {
inline constexpr u8 DEFAULT = 0;  // ignore; children get the default action
inline constexpr u8 INHERIT = 1;  // leave the inherited disposition alone
inline constexpr u8 IGNORE = 2;   // ignore, also in children
inline constexpr u8 RESET = 3;    // default action
}  // namespace sigpipe

// Set when the policy byte was 1, 2 or 3: spawned children then inherit the
// parent's SIGPIPE disposition instead of getting the default one.
ZELK_EXPORT extern constinit ::std::atomic<bool> SIGPIPE_POLICY_EXPLICIT;

// Opens "/dev/null" on any of descriptors 0, 1 and 2 that is closed.
ZELK_EXPORT void sanitize_standard_fds();
// Applies the policy byte; an unknown value panics.
ZELK_EXPORT void reset_sigpipe(u8 policy);

[[noreturn]] ZELK_EXPORT void abort_internal();

}  // namespace zelk::std::sys::pal::unix
