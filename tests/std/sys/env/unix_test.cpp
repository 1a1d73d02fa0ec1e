// The platform side of the environment: a name with a NUL byte never reaches
// getenv, values are copied under the lock, and the lock is free afterwards.
#include "std/src/sys/env/unix.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "std/ffi/os_bytes.hpp"

extern "C" char** environ;

namespace {
int getenv_calls = 0;
}  // namespace

// Counts the library's calls (it reaches getenv through the PLT) and answers
// from the environment table itself, so that nothing else is disturbed.
extern "C" char* getenv(const char* name) {
    ++getenv_calls;
    size_t n = strlen(name);
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}

namespace {

namespace unix = zelk::std::sys::env::unix;
using zelk::Slice;
using zelk::u8;
using zelk::std::ffi::os_str::OsStr;

using zelk_test::os;

TEST(Getenv, ANameWithANulByteIsAbsentWithoutACall) {
    setenv("ZELK_SYS_ENV", "1", 1);
    getenv_calls = 0;
    EXPECT_TRUE(unix::getenv(os(std::string("ZELK_SYS_ENV\0", 13))).is_none());
    EXPECT_TRUE(unix::getenv(os(std::string("\0ZELK_SYS_ENV", 13))).is_none());
    EXPECT_EQ(getenv_calls, 0);
    auto v = unix::getenv("ZELK_SYS_ENV");
    EXPECT_EQ(getenv_calls, 1);
    ASSERT_TRUE(v.is_some());
    // A copy, not a view of the environment's own string.
    EXPECT_NE(reinterpret_cast<const char*>(v->as_bytes().ptr), getenv("ZELK_SYS_ENV"));
    unsetenv("ZELK_SYS_ENV");
}

TEST(EnvLock, ReleasedAfterEveryOperationAndSharedByReaders) {
    (void)unix::getenv("PATH");
    ASSERT_TRUE(unix::setenv("ZELK_SYS_ENV_LOCK", "v").is_ok());
    (void)unix::vars();
    ASSERT_TRUE(unix::unsetenv("ZELK_SYS_ENV_LOCK").is_ok());
    // Failed calls let go too.
    EXPECT_TRUE(unix::setenv("", "v").is_err());
    EXPECT_TRUE(unix::setenv(os(std::string("a\0", 2)), "v").is_err());
    EXPECT_TRUE(unix::ENV_LOCK.try_write().is_ok());
    // A spawner's read guard lets readers in and keeps writers out.
    {
        unix::EnvReadGuard guard = unix::env_read_lock();
        EXPECT_TRUE(unix::ENV_LOCK.try_read().is_ok());
        EXPECT_TRUE(unix::ENV_LOCK.try_write().is_err());
        EXPECT_TRUE(unix::getenv("PATH").is_some() || getenv("PATH") == nullptr);
    }
    EXPECT_TRUE(unix::ENV_LOCK.try_write().is_ok());
}

}  // namespace
