// The argument store: argc and argv as the C start-up code saw them. The
// strings are never copied here; readers copy them out on request.
#pragma once

#include <atomic>

#include "core/src/prelude.hpp"

namespace zelk::std::sys::args::unix::imp {

ZELK_EXPORT extern constinit ::std::atomic<isize> ARG_COUNT;
ZELK_EXPORT extern constinit ::std::atomic<const char* const*> ARG_VECTOR;

// Called at load time through the init array, and again by start-up.
ZELK_EXPORT void init(isize argc, const char* const* argv);

}  // namespace zelk::std::sys::args::unix::imp
