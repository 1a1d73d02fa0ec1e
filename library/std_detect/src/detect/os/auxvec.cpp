/*
 * Gets the process's AT_HWCAP and AT_HWCAP2 words, from `getauxval` when it yields either one, and
 * otherwise by reading the auxiliary-vector file to its end and scanning the bytes for the two
 * keys. Control then runs from `auxv` through `auxv_from_file` to `auxv_from_bytes`.
 */
#include "std_detect/src/detect/os/auxvec.hpp"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "alloc/src/vec/mod.hpp"

namespace zelk::std_detect::detect::os::auxvec {

using ::zelk::alloc::vec::Vec;

Option<AuxVec> auxv() {
#if defined(__aarch64__)
    AuxVec v{::getauxval(AT_HWCAP), ::getauxval(AT_HWCAP2)};
    if (v.at_hwcap != 0 || v.at_hwcap2 != 0) return v;
    return auxv_from_file("/proc/self/auxv");
#else
    return None;
#endif
}

Option<AuxVec> auxv_from_file(const char* path) {
    // Close-on-exec, so that a concurrent fork and exec does not inherit it.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return None;
    constexpr usize CHUNK = 4096;
    Vec<u8> buf;
    for (;;) {
        // Keeps at least one chunk free, so that `read` is not asked for 0 bytes, whose result of
        // 0 would look like the end of the file.
        if (buf.capacity() - buf.len() < CHUNK) buf.reserve(CHUNK);
        ssize_t n = ::read(fd, buf.as_mut_ptr() + buf.len(), buf.capacity() - buf.len());
        if (n < 0) {
            ::close(fd);
            return None;
        }
        if (n == 0) break;
        buf.set_len(buf.len() + static_cast<usize>(n));
    }
    ::close(fd);
    return auxv_from_bytes(static_cast<const Vec<u8>&>(buf).as_slice());
}

Option<AuxVec> auxv_from_bytes(Slice<const u8> bytes) {
    // Whole words, the last one zero-filled, walked in (key, value) pairs.
    usize words = bytes.len / sizeof(u64) + 1;
    Vec<u64> v;
    v.resize(words, 0);
    if (bytes.len != 0) __builtin_memcpy(v.as_mut_ptr(), bytes.ptr, bytes.len);
    AuxVec out;
    bool found = false;
    for (usize i = 0; i + 1 < words; i += 2) {
        u64 key = v.as_ptr()[i], value = v.as_ptr()[i + 1];
        if (key == 0) break;
        if (key == KEY_HWCAP) {
            out.at_hwcap = value;
            found = true;
        } else if (key == KEY_HWCAP2) {
            out.at_hwcap2 = value;
        }
    }
    if (!found) return None;
    return out;
}

}  // namespace zelk::std_detect::detect::os::auxvec
