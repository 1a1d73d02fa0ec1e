// The process directories: the current one beyond the first buffer, changing
// it, and the program's own path with and without /proc.
#include "std/src/sys/paths/unix.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "core/format_to_string.hpp"
#include "support/program.hpp"

namespace {
// Compares the library's answers with what the C library and the kernel report for the same
// directory or link. The readlink defined here replaces the C library's for the whole program and
// consults this flag, which is raised around a single call. The working directory belongs to the
// process, so the test that changes it saves the starting point and goes back.
bool proc_missing = false;
}  // namespace

// Stands in for an unmounted /proc when asked; otherwise the system call.
extern "C" ssize_t readlink(const char* path, char* buf, size_t size) {
    if (proc_missing && strncmp(path, "/proc/", 6) == 0) {
        errno = ENOENT;
        return -1;
    }
    // Goes straight to the kernel, since calling readlink by name would recurse; syscall also
    // returns -1 and sets errno on failure.
    return syscall(SYS_readlinkat, AT_FDCWD, path, buf, size);
}

namespace {

namespace paths = zelk::std::sys::paths::unix;
using zelk::core::fmt::format_args;
using zelk::std::path::Path;

std::string str(const zelk::std::path::PathBuf& p) {
    return std::string(reinterpret_cast<const char*>(p.as_bytes().ptr), p.len());
}

TEST(Getcwd, GrowsPastTheFirstBuffer) {
    char start[PATH_MAX];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    std::string dir = zelk_test::temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string name(200, 'd');
    std::string expect = dir;
    // Each level adds a slash and 200 letters, so four add 804 bytes to the path.
    for (int i = 0; i < 4; ++i) {  // more than 512 bytes in all
        ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
        ASSERT_EQ(chdir(name.c_str()), 0);
        expect += "/" + name;
    }
    auto cwd = paths::getcwd();
    ASSERT_TRUE(cwd.is_ok());
    EXPECT_GT(cwd.value().len(), 512u);
    char real[PATH_MAX];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    EXPECT_EQ(str(cwd.value()), real);
    // Growing the buffer leaves spare room, which must be given up before the path is returned.
    EXPECT_EQ(cwd.value().capacity(), cwd.value().len());

    // Back up through the library.
    ASSERT_TRUE(paths::chdir(Path("../../../..")).is_ok());
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), std::string(real).substr(0, std::string(real).size() - 4 * 201));
    // Leave the tree before deleting it, so that later tests do not run in a removed directory.
    ASSERT_EQ(chdir(start), 0);
    std::string rm = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(Chdir, ReportsTheOsErrorAndTheNulError) {
    auto missing = paths::chdir(Path("/no/such/directory"));
    ASSERT_TRUE(missing.is_err());
    EXPECT_EQ(missing.error().raw_os_error().unwrap(), ENOENT);
    auto nul = paths::chdir(Path(zelk::Str("/tmp\0x", 6)));
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(nul.error().kind(), zelk::std::io::ErrorKind::InvalidInput);
}

TEST(CurrentExe, NamesThisProgramOrSaysThatProcIsMissing) {
    auto exe = paths::current_exe();
    ASSERT_TRUE(exe.is_ok());
    char real[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real);
    ASSERT_GT(n, 0);
    // The kernel does not terminate the link text, so its length has to come from n.
    EXPECT_EQ(str(exe.value()), std::string(real, static_cast<size_t>(n)));
    EXPECT_TRUE(exe.value().as_path().ends_with(Path("std_sys_paths_unix_test")));

    proc_missing = true;
    auto none = paths::current_exe();
    // Lowered before the assertions, because a failing ASSERT returns at once and would leave the
    // flag set for later calls.
    proc_missing = false;
    ASSERT_TRUE(none.is_err());
    EXPECT_EQ(none.error().kind(), zelk::std::io::ErrorKind::Uncategorized);
    EXPECT_EQ(zelk_test::format(format_args<"{}">(none.error())),
              "no /proc/self/exe available. Is /proc mounted?");
}

}  // namespace
