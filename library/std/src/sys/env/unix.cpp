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
    Vec<u8> v = Vec<u8>::with_capacity(n);
    v.extend_from_slice(reinterpret_cast<const u8*>(s), n);
    return OsString::from_vec(::std::move(v));
}
}  // namespace

Option<OsString> getenv(OsStr name) {
    // Filled in place: a result wrapped around the value would cost moves.
    Option<OsString> out;
    (void)run_with_cstr(name, [&](core::ffi::CStr k) -> io::Result<void> {
        EnvReadGuard guard = env_read_lock();
        if (const char* v = ::getenv(k.as_ptr())) out = copy_of(v, __builtin_strlen(v));
        return Ok();
    });
    return out;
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
