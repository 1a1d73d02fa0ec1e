// `available_parallelism` on the real system: the processors this thread
// may run on (as `nproc` and `taskset` see them), capped by the quota.
#include "std/src/thread/functions.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "std/src/sys/thread/unix/cgroups.hpp"
#include "support/program.hpp"

namespace {

using zelk::usize;

// The expected answer for `n` usable processors on this machine. It repeats the rule under test,
// with 0 raised to 1, so the tests also hold inside a container with a quota. The no-quota marker
// has to be at least `n` for the minimum to leave `n` alone.
usize capped(usize n) {
    usize q = zelk::std::sys::thread::unix::cgroups::quota();
    if (q == 0) q = 1;
    return q < n ? q : n;
}

// Returns 0 on an error. `capped` gives at least 1 for a nonzero count, so the caller's comparison
// fails as well.
usize parallelism() {
    auto r = zelk::std::thread::available_parallelism();
    EXPECT_TRUE(r.is_ok());
    return r.is_ok() ? r.value().get() : 0;
}

// Processor numbers rather than a count, because the allowed ones may have gaps, such as 0, 2 and
// 5, and tests must pin to numbers from this list.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    return cpus;
}

TEST(AvailableParallelism, AgreesWithNproc) {
    if (zelk_test::under_emulator()) {
        // The host's nproc cannot be started from an emulated program.
        EXPECT_EQ(parallelism(), capped(allowed_cpus().size()));
        GTEST_SKIP() << "nproc is a host program; compared with the affinity mask instead";
    }
    // The child inherits this thread's affinity mask, so nproc counts the same processors.
    FILE* p = popen("nproc", "r");
    ASSERT_NE(p, nullptr);
    char line[32] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_EQ(parallelism(), capped(std::stoul(line)));
}

// The mask is the calling thread's: a thread pinned to fewer processors
// gets fewer.
TEST(AvailableParallelism, FollowsTheCallingThreadsAffinity) {
    std::vector<int> cpus = allowed_cpus();
    for (usize k : {usize{1}, usize{3}}) {
        if (k > cpus.size()) continue;
        usize got = 0;
        // Pinning happens in a thread of its own, so the test's main thread keeps its mask.
        std::thread t([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (usize i = 0; i < k; ++i) CPU_SET(cpus[i], &set);
            // A failed assertion leaves only the lambda; `got` then stays 0 and the check after
            // the join fails too.
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
            got = parallelism();
        });
        t.join();
        EXPECT_EQ(got, capped(k));
    }
    // The main thread must still see its full mask after the others were pinned.
    EXPECT_EQ(parallelism(), capped(cpus.size()));
}

TEST(AvailableParallelism, RespectsTaskset) {
    if (zelk_test::under_emulator()) GTEST_SKIP() << "taskset is a host program";
    std::vector<int> cpus = allowed_cpus();
    std::string list;
    usize k = cpus.size() < 3 ? cpus.size() : 3;
    // Up to three allowed processors, joined with commas: 0, 2 and 5 become "0,2,5".
    for (usize i = 0; i < k; ++i) list += (i ? "," : "") + std::to_string(cpus[i]);
    auto r =
        zelk_test::run_command({"taskset", "-c", list, zelk_test::program_path("parallelism")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(capped(k)) + "\n");
}

}  // namespace
