// How many threads the process can usefully run at once: the processors of
// the calling thread's affinity mask, capped by the control group's CPU
// quota in whole processors (at least one).
#pragma once

#include "core/src/num/nonzero.hpp"
#include "std/src/io/error.hpp"

namespace zelk::std::sys::thread::unix {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

// `root` is the control-group files' root (see cgroups.hpp): empty for the
// real system.
ZELK_EXPORT io::Result<core::num::NonZero<usize>> available_parallelism(Str root = Str());

}  // namespace zelk::std::sys::thread::unix
