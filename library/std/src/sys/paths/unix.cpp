/*
 * Looks up and changes process-wide paths through system calls, /proc and the environment. Where
 * the kernel fills a buffer without saying how much room it needs, the call is repeated with a
 * larger one, and the bytes are then cut to length and moved into the returned path. System
 * failures come back as errors, but the home and temporary directory lookups have no error channel
 * and answer with none or a default.
 */
#include "std/src/sys/paths/unix.hpp"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include "std/src/sys/env/unix.hpp"
#include "std/src/sys/helpers/small_c_string.hpp"

namespace zelk::std::sys::paths::unix {

using ffi::os_str::OsString;
using std::path::Path;
using std::path::PathBuf;

io::Result<PathBuf> getcwd() {
    Vec<u8> buf = Vec<u8>::with_capacity(512);
    for (;;) {
        // The size passed includes the terminating NUL, so 512 bytes take a path of up to 511 and
        // the next round, at 1024, up to 1023.
        if (::getcwd(reinterpret_cast<char*>(buf.as_mut_ptr()), buf.capacity()) != nullptr) break;
        int e = errno;
        if (e != ERANGE) return Err(io::Error::from_raw_os_error(e));
        // The whole buffer counts as used, so that growth doubles it.
        buf.set_len(buf.capacity());
        buf.reserve(1);
    }
    buf.set_len(__builtin_strlen(reinterpret_cast<const char*>(buf.as_ptr())));
    buf.shrink_to_fit();
    return Ok(PathBuf(OsString::from_vec(::std::move(buf))));
}

// The current directory belongs to the process, so a change here shifts how relative paths resolve
// in every thread.
io::Result<void> chdir(const Path& path) {
    return run_with_cstr(path.as_os_str(), [](core::ffi::CStr c) -> io::Result<void> {
        if (::chdir(c.as_ptr()) != 0) return Err(io::Error::last_os_error());
        return Ok();
    });
}

namespace {
// readlink(2) into a buffer that doubles until the target fits.
io::Result<PathBuf> read_link(core::ffi::CStr c) {
    Vec<u8> buf = Vec<u8>::with_capacity(256);
    for (;;) {
        isize n = ::readlink(c.as_ptr(), reinterpret_cast<char*>(buf.as_mut_ptr()), buf.capacity());
        if (n < 0) return Err(io::Error::last_os_error());
        // readlink neither adds a NUL nor reports truncation: 255 bytes in a buffer of 256 are
        // complete, while 256 may be cut and are read again.
        if (static_cast<usize>(n) < buf.capacity()) {
            buf.set_len(static_cast<usize>(n));
            buf.shrink_to_fit();
            return Ok(PathBuf(OsString::from_vec(::std::move(buf))));
        }
        // Filled: the target may have been cut.
        buf.set_len(buf.capacity());
        buf.reserve(1);
        buf.set_len(0);
    }
}
}  // namespace

io::Result<PathBuf> current_exe() {
    auto r = run_with_cstr(ffi::os_str::OsStr("/proc/self/exe"), read_link);
    if (r.is_err() && r.error().kind() == io::ErrorKind::NotFound)
        return Err(io::Error::from_static_message(io::error::const_error::NO_PROC_SELF_EXE));
    return r;
}

Option<PathBuf> home_dir() {
    auto home = env::unix::getenv("HOME");
    if (home.is_some() && !home->is_empty()) return Some(PathBuf(::std::move(*home)));
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    usize n = size < 0 ? 512 : static_cast<usize>(size);
    // Exactly that size and no retry: a user database entry that does not
    // fit gives no home directory.
    Vec<u8> buf = Vec<u8>::with_capacity(n);
    struct passwd pw;
    struct passwd* result = nullptr;
    int rc = ::getpwuid_r(::getuid(), &pw, reinterpret_cast<char*>(buf.as_mut_ptr()), n, &result);
    // A user without an entry gives rc 0 and a null result, so both are tested.
    if (rc != 0 || result == nullptr) return None;
    auto dir = core::ffi::CStr::from_ptr(result->pw_dir);
    // pw_dir points into buf, which dies on return, so an owned string is built first.
    return Some(PathBuf(OsString::from(ffi::os_str::OsStr(dir.to_bytes()))));
}

PathBuf temp_dir() {
    auto dir = env::unix::getenv("TMPDIR");
    if (dir.is_some()) return PathBuf(::std::move(*dir));
    return PathBuf::from("/tmp");
}

}  // namespace zelk::std::sys::paths::unix
