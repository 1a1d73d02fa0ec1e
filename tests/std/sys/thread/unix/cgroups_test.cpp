// The control-group quota search on trees that stand for "/proc/self" and
// "/sys/fs/cgroup": version 1 and 2, nested groups, quotas below one
// processor, missing and malformed files.
#include "std/src/sys/thread/unix/cgroups.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "std/src/sys/thread/unix/parallelism.hpp"
#include "support/program.hpp"

namespace {

namespace cg = zelk::std::sys::thread::unix::cgroups;
namespace fs = std::filesystem;
using zelk::Str;
using zelk::usize;

// The expected value when no limit applies. It is kept apart from 0, which is a real result: a
// quota below one processor.
constexpr usize NONE = cg::NO_QUOTA;

// The length is passed along, so no terminator is relied on. Callers pass a tree's `root`, which
// outlives the call.
Str str(const std::string& s) { return Str(s.data(), s.size()); }

// Owns a temporary directory that plays the file system's root, and deletes it with its contents
// at the end of the scope. Keep it a local variable: a copy would name the same directory, and
// whichever went first would remove it for both.
struct Tree {
    std::string root = zelk_test::temp_dir();
    ~Tree() { fs::remove_all(root); }
    // A file at `path` (absolute, as the system would have it); a path ending
    // in "/" is a directory.
    void add(const std::string& path, const std::string& text = "") {
        // Text is joined here, not paths: `fs::path(root) / "/proc/self/cgroup"` would drop
        // `root`, because the right side is absolute, and the test would write to the real system.
        fs::path p = root + path;
        if (path.back() == '/') {
            fs::create_directories(p);
            return;
        }
        // Missing parents are created on the way, so a row may list its files in any order and
        // need not name directories.
        fs::create_directories(p.parent_path());
        // Binary mode and the string's own length keep bytes such as "\r" and "\xff" as given. The
        // stream is a temporary, so the file is written out and closed before the statement ends.
        std::ofstream(p, std::ios::binary) << text;
    }
};

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string V2 = "/sys/fs/cgroup";
// The places where a version 1 cpu controller is looked for when mountinfo names none. `V1` is
// tried before `V1_JOINT`, and the first that has the group's directory is used even if it holds
// no quota.
const std::string V1 = "/sys/fs/cgroup/cpu";
const std::string V1_JOINT = "/sys/fs/cgroup/cpu,cpuacct";

// One row: the files of a tree, each as path and contents, and the quota expected in whole
// processors, rounded down.
struct Case {
    const char* name;
    Files files;
    usize quota;
};

std::vector<Case> cases() {
    // A line reads "hierarchy:controllers:path". An empty controller list marks version 2, so this
    // process is in group /a/b, and the walk visits /a/b, /a and then the mount point itself.
    const std::string v2_line = "0::/a/b\n";
    // Its presence is what makes a version 2 group count; the contents do not matter, as rows with
    // "cpu" and with empty text both work. Leaving it out yields no quota even with a valid
    // cpu.max.
    const std::string ctl = V2 + "/a/b/cgroup.controllers";
    // The result is the smallest limit / period met on the way up: 400000 / 100000 = 4 below and
    // 200000 / 100000 = 2 above give 2. Unparsable numbers and a period of 0 skip one level, while
    // an empty file or a line without a space stops the walk. A version 1 cpu line beats the
    // version 2 line in either order. In the bind mount row, group /A/B under mount root /A leaves
    // B, so /mnt/cpu/B gives 2, /mnt/cpu gives 1, and 1 is the answer.
    return {
        {"no cgroup file", {}, NONE},
        {"v2 limit over period",
         {{"/proc/self/cgroup", v2_line}, {ctl, "cpu"}, {V2 + "/a/b/cpu.max", "250000 100000\n"}},
         2},
        {"v2 max is no limit",
         {{"/proc/self/cgroup", v2_line}, {ctl, ""}, {V2 + "/a/b/cpu.max", "max 100000\n"}},
         NONE},
        {"v2 below one processor",
         {{"/proc/self/cgroup", v2_line}, {ctl, ""}, {V2 + "/a/b/cpu.max", "50000 100000\n"}},
         0},
        {"v2 carriage return and more pieces",
         {{"/proc/self/cgroup", v2_line}, {ctl, ""}, {V2 + "/a/b/cpu.max", "300000 100000 x\r\nq"}},
         3},
        {"v2 smaller quota above",
         {{"/proc/self/cgroup", v2_line},
          {ctl, ""},
          {V2 + "/a/b/cpu.max", "400000 100000\n"},
          {V2 + "/a/cpu.max", "200000 100000\n"}},
         2},
        {"v2 smaller quota below",
         {{"/proc/self/cgroup", v2_line},
          {ctl, ""},
          {V2 + "/a/b/cpu.max", "200000 100000\n"},
          {V2 + "/a/cpu.max", "400000 100000\n"}},
         2},
        {"v2 quota at the hierarchy root",
         {{"/proc/self/cgroup", v2_line}, {ctl, ""}, {V2 + "/cpu.max", "700000 100000\n"}},
         7},
        {"v2 above the hierarchy root is not read",
         {{"/proc/self/cgroup", v2_line}, {ctl, ""}, {"/sys/fs/cpu.max", "100000 100000\n"}},
         NONE},
        {"v2 without cgroup.controllers",
         {{"/proc/self/cgroup", v2_line}, {V2 + "/a/b/cpu.max", "100000 100000\n"}},
         NONE},
        {"v2 line without a space ends the walk",
         {{"/proc/self/cgroup", v2_line},
          {ctl, ""},
          {V2 + "/a/b/cpu.max", "bogus\n"},
          {V2 + "/a/cpu.max", "200000 100000\n"}},
         NONE},
        {"v2 empty file ends the walk",
         {{"/proc/self/cgroup", v2_line},
          {ctl, ""},
          {V2 + "/a/b/cpu.max", ""},
          {V2 + "/a/cpu.max", "200000 100000\n"}},
         NONE},
        {"v2 unparsable numbers and period 0 are skipped",
         {{"/proc/self/cgroup", v2_line},
          {ctl, ""},
          {V2 + "/a/b/cpu.max", "-5 100000\n"},
          {V2 + "/a/cpu.max", "100000 0\n"},
          {V2 + "/cpu.max", "300000 100000\n"}},
         3},
        {"v2 invalid UTF-8 is skipped",
         {{"/proc/self/cgroup", v2_line},
          {ctl, ""},
          {V2 + "/a/b/cpu.max", "1\xff 1\n"},
          {V2 + "/a/cpu.max", "200000 100000\n"}},
         2},
        {"v2 at the root group",
         {{"/proc/self/cgroup", "0::/\n"},
          {V2 + "/cgroup.controllers", ""},
          {V2 + "/cpu.max", "400000 100000\n"}},
         4},
        {"v1 limit over period",
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/g\n"},
          {V1 + "/g/cpu.cfs_quota_us", "150000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1 -1 is no limit",
         {{"/proc/self/cgroup", "4:cpu:/g\n"},
          {V1 + "/g/cpu.cfs_quota_us", "-1\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         NONE},
        {"v1 white space around the numbers",
         {{"/proc/self/cgroup", "4:cpu:/g\n"},
          {V1 + "/g/cpu.cfs_quota_us", " \t300000 \n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\xc2\xa0"}},
         3},
        {"v1 below one processor",
         {{"/proc/self/cgroup", "4:cpu:/g\n"},
          {V1 + "/g/cpu.cfs_quota_us", "10000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1 nested, smaller above",
         {{"/proc/self/cgroup", "4:cpu:/g/h\n"},
          {V1 + "/g/h/cpu.cfs_quota_us", "400000\n"},
          {V1 + "/g/h/cpu.cfs_period_us", "100000\n"},
          {V1 + "/g/cpu.cfs_quota_us", "200000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 missing period",
         {{"/proc/self/cgroup", "4:cpu:/g\n"}, {V1 + "/g/cpu.cfs_quota_us", "100000\n"}},
         NONE},
        {"v1 not above the mount point",
         {{"/proc/self/cgroup", "4:cpu:/g\n"},
          {V1 + "/g/", ""},
          {V2 + "/cpu.cfs_quota_us", "100000\n"},
          {V2 + "/cpu.cfs_period_us", "100000\n"}},
         NONE},
        {"v1 joint mount",
         {{"/proc/self/cgroup", "4:cpuacct,cpu:/g\n"},
          {V1_JOINT + "/g/cpu.cfs_quota_us", "500000\n"},
          {V1_JOINT + "/g/cpu.cfs_period_us", "100000\n"}},
         5},
        {"v1 first mount that has the group wins",
         {{"/proc/self/cgroup", "4:cpu:/g\n"},
          {V1 + "/g/", ""},
          {V1_JOINT + "/g/cpu.cfs_quota_us", "500000\n"},
          {V1_JOINT + "/g/cpu.cfs_period_us", "100000\n"}},
         NONE},
        {"v1 line after v2 line",
         {{"/proc/self/cgroup", "0::/x\n4:cpu:/g\n"},
          {V2 + "/x/cgroup.controllers", ""},
          {V2 + "/x/cpu.max", "100000 100000\n"},
          {V1 + "/g/cpu.cfs_quota_us", "300000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1 line before v2 line",
         {{"/proc/self/cgroup", "4:cpu:/g\n0::/x\n"},
          {V2 + "/x/cgroup.controllers", ""},
          {V2 + "/x/cpu.max", "100000 100000\n"},
          {V1 + "/g/cpu.cfs_quota_us", "300000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         3},
        {"last v1 cpu line wins",
         {{"/proc/self/cgroup", "4:cpu:/g\n5:cpu:/h\n3:memory:/g\n"},
          {V1 + "/g/cpu.cfs_quota_us", "300000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"},
          {V1 + "/h/cpu.cfs_quota_us", "600000\n"},
          {V1 + "/h/cpu.cfs_period_us", "100000\n"}},
         6},
        {"path with colons",
         {{"/proc/self/cgroup", "4:cpu:/g:h\n"},
          {V1 + "/g:h/cpu.cfs_quota_us", "200000\n"},
          {V1 + "/g:h/cpu.cfs_period_us", "100000\n"}},
         2},
        {"cpu line without a path clears the choice",
         {{"/proc/self/cgroup", "4:cpu:/g\n5:cpu\n"},
          {V1 + "/g/cpu.cfs_quota_us", "300000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         NONE},
        {"malformed cgroup file", {{"/proc/self/cgroup", "garbage\n\n::\xff\n"}}, NONE},
        {"controllers not UTF-8",
         {{"/proc/self/cgroup", "4:cpu,\xff:/g\n"},
          {V1 + "/g/cpu.cfs_quota_us", "300000\n"},
          {V1 + "/g/cpu.cfs_period_us", "100000\n"}},
         NONE},
        {"v1 at a mount point named in mountinfo, bind mount of A",
         {{"/proc/self/cgroup", "4:cpu:/A/B\n"},
          {"/proc/self/mountinfo",
           "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
           "30 22 0:26 /X /mnt/x rw - cgroup cgroup rw,cpu\n"
           "31 22 0:27 /A /mnt/cpu rw,nosuid shared:5 - cgroup cgroup rw,cpuacct,cpu\n"},
          {"/mnt/cpu/B/cpu.cfs_quota_us", "200000\n"},
          {"/mnt/cpu/B/cpu.cfs_period_us", "100000\n"},
          {"/mnt/cpu/cpu.cfs_quota_us", "100000\n"},
          {"/mnt/cpu/cpu.cfs_period_us", "100000\n"}},
         1},
        {"mountinfo with a cgroup2 mount only",
         {{"/proc/self/cgroup", "4:cpu:/A/B\n"},
          {"/proc/self/mountinfo", "31 22 0:27 / /mnt/cpu rw - cgroup2 cgroup2 rw,cpu\n"},
          {"/mnt/cpu/A/B/cpu.cfs_quota_us", "200000\n"},
          {"/mnt/cpu/A/B/cpu.cfs_period_us", "100000\n"}},
         NONE},
    };
}

TEST(Cgroups, QuotaTable) {
    for (const Case& c : cases()) {
        // A new tree for each row, so that files of one case cannot supply a quota to the next.
        Tree t;
        for (const auto& [path, text] : c.files) t.add(path, text);
        // `root` stands in front of the system paths, which keeps the real machine's groups out of
        // the result.
        EXPECT_EQ(cg::quota(str(t.root)), c.quota) << c.name;
    }
}

// The quota caps the processor count; below one processor it counts as one.
TEST(Cgroups, ParallelismIsTheQuotaInWholeProcessorsAtLeastOne) {
    // The affinity mask still comes from the real system; only the control-group files are
    // replaced. The expected count must therefore be read from this thread's mask.
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    usize cpus = static_cast<usize>(CPU_COUNT(&set));
    // Division drops the remainder: 199999 / 100000 is 1, and 50000 / 100000 is 0, which is raised
    // to 1. The last row allows 100000000 processors, more than the mask can hold, so the mask's
    // count stands. The first element spells out the pair type from which the type of the others
    // is deduced.
    for (auto [text, want] : {std::pair<const char*, usize>{"50000 100000\n", 1},
                              {"100000 100000\n", 1},
                              {"199999 100000\n", 1},
                              {"max 100000\n", cpus},
                              {"100000000 1\n", cpus}}) {
        Tree t;
        // The root group makes the mount point the only level to read, so the single cpu.max
        // decides the quota.
        t.add("/proc/self/cgroup", "0::/\n");
        t.add(V2 + "/cgroup.controllers");
        t.add(V2 + "/cpu.max", text);
        auto r = zelk::std::sys::thread::unix::available_parallelism(str(t.root));
        // The loop stops here on an error, since the next line takes the value out of the result.
        ASSERT_TRUE(r.is_ok()) << text;
        EXPECT_EQ(r.value().get(), want) << text;
    }
}

TEST(Cgroups, FindMountpointRemovesTheBindMountsRoot) {
    // One mountinfo text with the group to look up, written without its leading slash. `rest` is
    // what remains of the group once the mount's root is removed; it is read only if `mount` is
    // not null.
    struct MountCase {
        const char* mountinfo;
        const char* group;
        const char* mount;  // null: none found
        const char* rest;
    };
    // The fourth field is the root inside the hierarchy, the fifth the mount point; the type after
    // the dash must be "cgroup" and the last field's options must include exactly "cpu", so
    // "cpuacct" does not count. In the four-line row, ext4 is passed over, root /Z is no prefix of
    // A/B, and /A matches: mount /y, rest B. The later root "/" would match too but is not
    // reached.
    const MountCase table[] = {
        {"31 22 0:27 /A /mnt/cpu rw - cgroup cgroup rw,cpu\n", "A/B", "/mnt/cpu", "B"},
        {"31 22 0:27 / /mnt/cpu rw - cgroup cgroup rw,cpu\n", "A/B", "/mnt/cpu", "A/B"},
        {"31 22 0:27 /A/B /c rw - cgroup cgroup cpu\n", "A/B", "/c", ""},
        // Component-wise: "A" is not a prefix of "AB".
        {"31 22 0:27 /A /mnt/cpu rw - cgroup cgroup rw,cpu\n", "AB/C", nullptr, nullptr},
        {"31 22 0:27 /A /mnt/cpu rw - cgroup cgroup rw,cpuacct\n", "A/B", nullptr, nullptr},
        {"31 22 0:27 /A /mnt/cpu rw - tmpfs tmpfs rw,cpu\n", "A/B", nullptr, nullptr},
        // The first match wins; lines before it that do not match are skipped.
        {"1 2 3 / /x rw - ext4 sda rw\n"
         "31 22 0:27 /Z /z rw - cgroup cgroup cpu\n"
         "32 22 0:27 /A /y rw - cgroup cgroup cpu\n"
         "33 22 0:27 / /w rw - cgroup cgroup cpu\n",
         "A/B", "/y", "B"},
        // A root that is not absolute, or a line too short, ends the search.
        {"31 22 0:27 A /mnt rw - cgroup cgroup cpu\n33 22 0:27 / /w rw - cgroup cgroup cpu\n",
         "A/B", nullptr, nullptr},
        {"31 22 0:27 /\n33 22 0:27 / /w rw - cgroup cgroup cpu\n", "A/B", nullptr, nullptr},
        {"\xff\n33 22 0:27 / /w rw - cgroup cgroup cpu\n", "A/B", nullptr, nullptr},
        {"", "A/B", nullptr, nullptr},
    };
    for (const MountCase& c : table) {
        Tree t;
        t.add("/proc/self/mountinfo", c.mountinfo);
        auto m = cg::find_mountpoint(Str::from_cstr(c.group), str(t.root));
        // Must come before the comparisons below: building a string from a null `mount` or `rest`
        // is undefined behaviour.
        if (c.mount == nullptr) {
            EXPECT_TRUE(m.is_none()) << c.mountinfo;
            continue;
        }
        // An assertion that returns, as the lines after it look inside `m`.
        ASSERT_TRUE(m.is_some()) << c.mountinfo;
        // Pointer and length are used together, so the comparison does not depend on a terminator
        // after the text.
        EXPECT_EQ(std::string(m->mount.as_str().ptr, m->mount.len()), c.mount) << c.mountinfo;
        EXPECT_EQ(std::string(m->group.ptr, m->group.len), c.rest) << c.mountinfo;
    }
    // Without a mountinfo file the search finds nothing and reports no error.
    Tree empty;
    EXPECT_TRUE(cg::find_mountpoint("A", str(empty.root)).is_none());
}

// A cpu controller mounted at "/" ends the walk at the top instead of
// looping there.
TEST(Cgroups, MountAtTheFileSystemRootEndsTheWalk) {
    Tree t;
    t.add("/proc/self/cgroup", "4:cpu:/g\n");
    // Root and mount point are both "/", so group g is the directory /g directly under the tree's
    // root.
    t.add("/proc/self/mountinfo", "31 22 0:27 / / rw - cgroup cgroup rw,cpu\n");
    t.add("/g/cpu.cfs_quota_us", "300000\n");
    t.add("/g/cpu.cfs_period_us", "100000\n");
    // /g gives 300000 / 100000 = 3. The next level up is "/", which has no quota files, and there
    // the walk must finish with 3 kept.
    EXPECT_EQ(cg::quota(str(t.root)), 3u);
}

}  // namespace
