/*
 * Maps files read-only for the symbol resolver and answers its path questions through stat and
 * realpath. A mapping is released either by its Mmap or, after into_raw, by a matching unmap_raw.
 */
#include "std/src/sys/backtrace/mmap.hpp"
#include "std/src/sys/pal/unix/cvt.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::std::sys::backtrace::mmap {

Option<Mmap> Mmap::map(const char* path) {
    int fd = pal::unix::cvt_r(
        [&] { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    if (fd < 0) return None;
    struct stat st;
    void* p = MAP_FAILED;
    usize len = 0;
    // mmap rejects a length of 0, so an empty file leaves p at MAP_FAILED, as do a directory, a
    // device or a failed fstat.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        len = static_cast<usize>(st.st_size);
        p = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    // The descriptor is already closed here; an established mapping does not depend on it.
    if (p == MAP_FAILED) return None;
    return Some(Mmap(p, len));
}

void Mmap::release() {
    if (ptr_ != nullptr) ::munmap(ptr_, len_);
    ptr_ = nullptr;
    len_ = 0;
}

void Mmap::unmap_raw(Slice<const u8> bytes) {
    if (bytes.ptr != nullptr) ::munmap(const_cast<u8*>(bytes.ptr), bytes.len);
}

bool is_regular_file(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

Option<::zelk::alloc::vec::Vec<u8>> canonicalize(const char* path) {
    char buf[PATH_MAX];
    if (::realpath(path, buf) == nullptr) return None;
    usize n = 0;
    while (buf[n] != 0) ++n;
    // n + 1 keeps the terminating NUL in the copy.
    return Some(::zelk::alloc::vec::Vec<u8>::from_slice(reinterpret_cast<const u8*>(buf), n + 1));
}

}  // namespace zelk::std::sys::backtrace::mmap
