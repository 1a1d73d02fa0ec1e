// The argument store: argc and argv as the C start-up code saw them. The
// strings are never copied here; readers copy them out on request.
#pragma once

#include <atomic>

#include "alloc/src/vec/mod.hpp"
#include "core/src/prelude.hpp"
#include "std/src/ffi/os_str.hpp"

namespace zelk::std::sys::args::unix::imp {

ZELK_EXPORT extern constinit ::std::atomic<isize> ARG_COUNT;
ZELK_EXPORT extern constinit ::std::atomic<const char* const*> ARG_VECTOR;

// Called at load time through the init array, and again by start-up.
ZELK_EXPORT void init(isize argc, const char* const* argv);

// A fresh copy of the arguments, up to ARG_COUNT or the first null entry,
// whichever comes first (a parser may have nulled entries).
ZELK_EXPORT Vec<ffi::os_str::OsString> args();

}  // namespace zelk::std::sys::args::unix::imp
