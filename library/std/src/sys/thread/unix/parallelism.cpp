#include "std/src/sys/thread/unix/parallelism.hpp"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include "alloc/src/vec/mod.hpp"
#include "std/src/sys/thread/unix/cgroups.hpp"

namespace zelk::std::sys::thread::unix {

namespace {

// The processors in the calling thread's affinity mask, or 0 when the
// kernel does not say. The mask starts at 1024 processors and doubles while
// the kernel finds it too small (EINVAL).
usize affinity_count() {
    constexpr usize FIRST = 128;
    constexpr usize LAST = usize{1} << 20;  // 8 million processors
    alignas(cpu_set_t) u8 first[FIRST] = {};
    ::zelk::alloc::vec::Vec<u64> grown;
    void* set = first;
    for (usize bytes = FIRST;;) {
        if (::sched_getaffinity(0, bytes, static_cast<cpu_set_t*>(set)) == 0)
            return static_cast<usize>(CPU_COUNT_S(bytes, static_cast<cpu_set_t*>(set)));
        if (errno != EINVAL || bytes == LAST) return 0;
        bytes *= 2;
        grown.clear();
        grown.resize(bytes / sizeof(u64), 0);
        set = grown.as_mut_ptr();
    }
}

}  // namespace

io::Result<core::num::NonZero<usize>> available_parallelism(Str root) {
    usize q = cgroups::quota(root);
    if (q == 0) q = 1;
    usize n = affinity_count();
    if (n == 0) {
        long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (online == -1) return Err(io::Error::last_os_error());
        if (online == 0)
            return Err(io::Error::from_static_message(io::error::const_error::UNKNOWN_PARALLELISM));
        n = static_cast<usize>(online);
    }
    return Ok(*core::num::NonZero<usize>::make(q < n ? q : n));
}

}  // namespace zelk::std::sys::thread::unix
