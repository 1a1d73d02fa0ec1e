// The CPU bandwidth quota of the process's control group, in whole
// processors: version 1 and version 2 hierarchies, every level from the
// process's own group up to the hierarchy root. A missing, unreadable or
// malformed file only means that it imposes no quota. Nothing is cached.
//
// Each function takes `root`, a directory put in front of every absolute
// path the module opens ("/proc/self/...", "/sys/fs/cgroup/...", mount
// points): empty for the real system, a temporary tree in tests. The
// component-wise comparisons use the paths without it.
#pragma once

#include "alloc/src/string.hpp"
#include "core/src/option.hpp"

namespace zelk::std::sys::thread::unix::cgroups {

using ::zelk::alloc::string::String;

// No quota is known.
inline constexpr usize NO_QUOTA = ~usize{0};

// From "/proc/self/cgroup": the last version-1 "cpu" hierarchy, else the
// version-2 one.
ZELK_EXPORT usize quota(Str root = Str());
// `group` is the cgroup path relative to the hierarchy root.
ZELK_EXPORT usize quota_v1(Str group, Str root = Str());
ZELK_EXPORT usize quota_v2(Str group, Str root = Str());

struct MountPoint {
    String mount;  // where the hierarchy (or part of it) is mounted
    Str group;     // the rest of the cgroup path below it (borrowed from the argument)
};
// The version-1 cpu controller's mount point from "/proc/self/mountinfo",
// for a mount whose root within the hierarchy is a prefix of `group`.
ZELK_EXPORT Option<MountPoint> find_mountpoint(Str group, Str root = Str());

}  // namespace zelk::std::sys::thread::unix::cgroups
