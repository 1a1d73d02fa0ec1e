// The C library's environment, behind one process-wide reader-writer lock.
// Readers copy what they find before the lock is released, so no pointer
// into the environment escapes.
#pragma once

#include "core/src/option.hpp"
#include "core/src/result.hpp"
#include "std/src/ffi/os_str.hpp"
#include "std/src/io/error.hpp"
#include "std/src/sync/poison/rwlock.hpp"

namespace zelk::std::sys::env::unix {

using ffi::os_str::OsStr;
using ffi::os_str::OsString;

// Readers: getenv, the walk of `environ`, and process spawning, which holds
// it across fork or spawn so that the child's environment is whole. Writers:
// setenv and unsetenv. Readers ignore poisoning.
ZELK_EXPORT extern constinit std::sync::poison::RwLock<core::result::Unit> ENV_LOCK;

using EnvReadGuard = std::sync::poison::RwLockReadGuard<core::result::Unit>;
using EnvWriteGuard = std::sync::poison::RwLockWriteGuard<core::result::Unit>;
ZELK_EXPORT EnvReadGuard env_read_lock();
ZELK_EXPORT EnvWriteGuard env_write_lock();

// A copy of the value; none when unset or when `name` holds a NUL (then
// getenv is not called).
ZELK_EXPORT Option<OsString> getenv(OsStr name);
// setenv(3) with overwrite; a NUL in either gives the InvalidInput error.
ZELK_EXPORT io::Result<void> setenv(OsStr name, OsStr value);
ZELK_EXPORT io::Result<void> unsetenv(OsStr name);

struct Var {
    OsString name;
    OsString value;
};
// A copy of every entry with a name and an "=" (found from the second byte on).
ZELK_EXPORT Vec<Var> vars();

}  // namespace zelk::std::sys::env::unix
