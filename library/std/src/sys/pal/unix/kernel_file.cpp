/*
 * Joins a root and a path into a C string and passes it to open or stat. The two read functions
 * open the file first and append its contents to the caller's buffer, so a failed open leaves that
 * buffer untouched.
 */
#include "std/src/sys/pal/unix/kernel_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/src/slice/memchr.hpp"
#include "std/src/io/mod.hpp"
#include "std/src/sys/pal/unix/cvt.hpp"

namespace zelk::std::sys::pal::unix::kernel_file {

namespace {

// Runs `f` on root + path as a C string: on the stack up to 383 bytes, on
// the heap beyond.
template <class F>
auto with_cstr(Str root, Str path, F f) -> decltype(f("")) {
    using R = decltype(f(""));
    // An embedded NUL would end the C string early and name a different file.
    if (core::slice::memchr::memchr(0, Slice<const u8>{root.bytes(), root.len}).is_some() ||
        core::slice::memchr::memchr(0, Slice<const u8>{path.bytes(), path.len}).is_some())
        return R(Err(io::Error::from_static_message(io::error::const_error::INVALID_FILENAME_NUL)));
    usize n = root.len + path.len;
    char stack[384];
    Vec<u8> heap;
    char* buf = stack;
    // The terminator needs one more byte: 383 characters fill the stack buffer exactly, and 384 go
    // to the heap.
    if (n >= sizeof stack) {
        heap.reserve_exact(n + 1);
        buf = reinterpret_cast<char*>(heap.as_mut_ptr());
    }
    // The parts are joined without a separator, so "/tmp/r" and "/proc/stat" give
    // "/tmp/r/proc/stat".
    for (usize i = 0; i < root.len; ++i) buf[i] = root.ptr[i];
    for (usize i = 0; i < path.len; ++i) buf[root.len + i] = path.ptr[i];
    buf[n] = 0;
    // The buffer dies on return, so f must not keep the pointer.
    return f(buf);
}

}  // namespace

io::Result<FileDesc> open(Str path, Str root) {
    return with_cstr(root, path, [](const char* p) -> io::Result<FileDesc> {
        int fd = cvt_r([p] { return ::open(p, O_RDONLY | O_CLOEXEC); });
        if (fd == -1) return Err(io::Error::last_os_error());
        return Ok(FileDesc::from_raw_fd(fd));
    });
}

io::Result<usize> read_to_end(Str path, Vec<u8>& buf, Str root) {
    auto f = open(path, root);
    if (f.is_err()) return Err(::std::move(f.error()));
    return f.value().read_to_end(buf);
}

io::Result<usize> read_to_string(Str path, String& buf, Str root) {
    auto f = open(path, root);
    if (f.is_err()) return Err(::std::move(f.error()));
    return io::read_to_string(f.value(), buf);
}

bool exists(Str path, Str root) {
    auto r = with_cstr(root, path, [](const char* p) -> io::Result<void> {
        struct stat64 st;
        if (::stat64(p, &st) != 0) return Err(io::Error::last_os_error());
        return Ok();
    });
    // Any failure counts as absent, including a denied lookup or a NUL in the name.
    return r.is_ok();
}

}  // namespace zelk::std::sys::pal::unix::kernel_file
