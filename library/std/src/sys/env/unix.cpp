/*
 * Reads, changes and lists the C library's environment under ENV_LOCK. Names and values passed in
 * are first turned into C strings, then the lock is taken inside the callback and held until the
 * result has been copied or the change made.
 */
#include "std/src/sys/env/unix.hpp"

#include <stdlib.h>
#include <unistd.h>

#include "alloc/src/alloc.hpp"
#include "std/src/sys/helpers/small_c_string.hpp"

extern "C" char** environ;

namespace zelk::std::sys::env::unix {

constinit std::sync::poison::RwLock<core::result::Unit> ENV_LOCK;

EnvReadGuard env_read_lock() {
    auto r = ENV_LOCK.read();
    if (r.is_ok()) return ::std::move(r.value());
    // A poisoned lock still yields its guard: the error carries it, so a panic elsewhere does not
    // end access to the environment.
    return ::std::move(r.error()).into_inner();
}

EnvWriteGuard env_write_lock() {
    auto r = ENV_LOCK.write();
    if (r.is_ok()) return ::std::move(r.value());
    return ::std::move(r.error()).into_inner();
}

namespace {
// An exact copy, its block taken straight from the allocator: this is the
// whole cost of a read beyond getenv itself.
OsString copy_of(const char* s, usize n) {
    // An empty value needs no block, so a zero-size request is not made to the allocator.
    if (n == 0) return OsString();
    auto layout = core::alloc::Layout::from_size_align_unchecked(n, 1);
    auto* p = static_cast<u8*>(::zelk::alloc::alloc::alloc(layout));
    if (p == nullptr) ::zelk::alloc::alloc::handle_alloc_error(layout);
    __builtin_memcpy(p, s, n);
    return OsString::from_vec(Vec<u8>::from_raw_parts(p, n, n));
}
}  // namespace

Option<OsString> getenv(OsStr name) {
    // Filled in place: a result wrapped around the value would cost moves.
    Option<OsString> out;
    (void)run_with_cstr(name, [&](core::ffi::CStr k) -> io::Result<void> {
        EnvReadGuard guard = env_read_lock();
        // The copy is made while guard lives; a setenv after the unlock may free or overwrite what
        // v points to.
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
        // The shortest entry kept is "A=", one name byte and the sign.
        if (n < 2) continue;
        // A leading '=' belongs to the name.
        const void* eq = __builtin_memchr(entry + 1, '=', n - 1);
        if (eq == nullptr) continue;
        // "=C:=x" has n 5 and its sign at 3, giving the name "=C:" and 5 - 3 - 1 = 1 value byte,
        // "x".
        usize k = static_cast<usize>(static_cast<const char*>(eq) - entry);
        out.push(Var{copy_of(entry, k), copy_of(entry + k + 1, n - k - 1)});
    }
    return out;
}

}  // namespace zelk::std::sys::env::unix
