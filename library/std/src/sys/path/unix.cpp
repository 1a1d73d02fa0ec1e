/*
 * Builds an absolute path from the given one and the current directory, without resolving symbolic
 * links, and tests a file's type with one stat call.
 */
#include "std/src/sys/path/unix.hpp"

#include <sys/stat.h>

#include "std/src/sys/helpers/small_c_string.hpp"
#include "std/src/sys/paths/unix.hpp"

namespace zelk::std::sys::path::unix {

using std::path::Component;
using std::path::Components;
using std::path::Path;
using std::path::PathBuf;

io::Result<PathBuf> absolute(const Path& path) {
    auto rest = path.strip_prefix(".");
    Path body = rest.is_ok() ? rest.value() : path;
    Components components = body.components();
    PathBuf out;
    if (path.is_absolute()) {
        Slice<const u8> b = path.as_bytes();
        // POSIX leaves a leading "//" to the implementation, so it is kept.
        if (b.len >= 2 && b.ptr[1] == '/' && !(b.len >= 3 && b.ptr[2] == '/')) {
            (void)components.next();
            // The root component was skipped above, since pushing it would replace "//" with "/".
            // A path such as "///a" fails the test and becomes "/a".
            out = PathBuf::from("//");
        }
    } else {
        auto cwd = paths::unix::getcwd();
        if (cwd.is_err()) return Err(::std::move(cwd.error()));
        out = ::std::move(cwd.value());
    }
    for (auto c = components.next(); c.is_some(); c = components.next()) out.push(*c);
    // The components carry no trailing separator, so the empty push puts it back: "./a/" in "/w"
    // gives "/w/a/".
    if (path.has_trailing_sep()) out.push(Path(""));
    return Ok(::std::move(out));
}

// With follow false a symbolic link is tested itself, not its target. A failure, such as a missing
// file, gives false.
bool file_type_is(const Path& path, bool follow, u32 type) {
    auto r = run_with_cstr(path.as_os_str(), [&](core::ffi::CStr c) -> io::Result<bool> {
        struct stat st;
        int rc = follow ? ::stat(c.as_ptr(), &st) : ::lstat(c.as_ptr(), &st);
        if (rc != 0) return Err(io::Error::last_os_error());
        return Ok((st.st_mode & 0xF000u) == type);
    });
    return r.is_ok() && r.value();
}

}  // namespace zelk::std::sys::path::unix
