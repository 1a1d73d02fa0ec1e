#include "std/src/sys/env/unix.hpp"

#include <stdlib.h>
#include <unistd.h>

#include "std/src/sys/helpers/small_c_string.hpp"

extern "C" char** environ;

namespace zelk::std::sys::env::unix {

constinit std::sync::poison::RwLock<core::result::Unit> ENV_LOCK;

EnvReadGuard env_read_lock() {
    auto r = ENV_LOCK.read();
    if (r.is_ok()) return ::std::move(r.value());
    return ::std::move(r.error()).into_inner();
}

EnvWriteGuard env_write_lock() {
    auto r = ENV_LOCK.write();
    if (r.is_ok()) return ::std::move(r.value());
    return ::std::move(r.error()).into_inner();
}

namespace {
OsString copy_of(const char* s, usize n) {
    return OsString::from(OsStr(Slice<const u8>{reinterpret_cast<const u8*>(s), n}));
}
}  // namespace

Option<OsString> getenv(OsStr name) {
    auto r = run_with_cstr(name, [](core::ffi::CStr k) -> io::Result<Option<OsString>> {
        EnvReadGuard guard = env_read_lock();
        const char* v = ::getenv(k.as_ptr());
        if (v == nullptr) return Ok(Option<OsString>());
        return Ok(Some(copy_of(v, __builtin_strlen(v))));
    });
    if (r.is_err()) return None;
    return ::std::move(r.value());
}

io::Result<void> setenv(OsStr name, OsStr value) {
    return run_with_cstr(name, [&](core::ffi::CStr k) {
        return run_with_cstr(value, [&](core::ffi::CStr v) -> io::Result<void> {
            EnvWriteGuard guard = env_write_lock();
            if (::setenv(k.as_ptr(), v.as_ptr(), 1) != 0) return Err(io::Error::last_os_error());
            return Ok();
        });
    });
}

io::Result<void> unsetenv(OsStr name) {
    return run_with_cstr(name, [](core::ffi::CStr k) -> io::Result<void> {
        EnvWriteGuard guard = env_write_lock();
        if (::unsetenv(k.as_ptr()) != 0) return Err(io::Error::last_os_error());
        return Ok();
    });
}

Vec<Var> vars() {
    Vec<Var> out;
    EnvReadGuard guard = env_read_lock();
    char** env = environ;
    if (env == nullptr) return out;
    for (; *env != nullptr; ++env) {
        const char* entry = *env;
        usize n = __builtin_strlen(entry);
        if (n < 2) continue;
        // A leading '=' belongs to the name.
        const void* eq = __builtin_memchr(entry + 1, '=', n - 1);
        if (eq == nullptr) continue;
        usize k = static_cast<usize>(static_cast<const char*>(eq) - entry);
        out.push(Var{copy_of(entry, k), copy_of(entry + k + 1, n - k - 1)});
    }
    return out;
}

}  // namespace zelk::std::sys::env::unix
