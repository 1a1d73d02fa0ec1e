/*
 * Moves bytes between two descriptors inside the kernel, looping over bounded chunks until the
 * limit, the end of input or an error. Both functions report through CopyResult, whose byte count
 * tells the caller where to go on after a fallback. The null offsets make each call use and
 * advance the descriptors' own positions, so a later plain copy resumes at the right byte.
 * Process-wide atomics remember which calls do not work, sparing later copies the attempt.
 */
#include "std/src/sys/io/kernel_copy/linux.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include "core/src/panicking.hpp"

namespace zelk::std::sys::io::kernel_copy::linux {

// Relaxed access is enough for these three flags: they guard no other data, and a thread that sees
// an old value merely makes one more attempt.
constinit ::std::atomic<u8> HAS_COPY_FILE_RANGE{0};
constinit ::std::atomic<bool> HAS_SENDFILE{true};
constinit ::std::atomic<bool> HAS_SPLICE{true};

namespace {
enum : u8 { UNKNOWN = 0, UNAVAILABLE = 1, AVAILABLE = 2 };
}

CopyResult copy_regular_files(i32 reader, i32 writer, u64 max_len) {
    u8 state = HAS_COPY_FILE_RANGE.load(::std::memory_order_relaxed);
    if (state == UNAVAILABLE) return CopyResult::fallback(0);
    if (max_len == 0) return CopyResult::ended(0);
    u64 written = 0;
    while (written < max_len) {
        u64 left = max_len - written;
        // Caps one call at 1 GiB. With 0x5000'0000 bytes left, the first call asks for 0x4000'0000
        // and, if that is all moved, the next for 0x1000'0000.
        usize chunk = static_cast<usize>(left < 0x4000'0000 ? left : 0x4000'0000);
        ssize_t n = ::copy_file_range(reader, nullptr, writer, nullptr, chunk, 0);
        if (n == -1) {
            int err = errno;
            // Bytes already moved are passed on, so the caller's fallback has only the rest to
            // copy.
            if (err == EOVERFLOW) return CopyResult::fallback(written);
            if (written == 0 && (err == EPERM || err == ENOSYS || err == EOPNOTSUPP)) {
                // Filtered or missing: a probe with bad descriptors tells
                // which, as only a working call gets as far as EBADF.
                if (state == UNKNOWN) {
                    ssize_t probe = ::copy_file_range(-1, nullptr, -1, nullptr, 1, 0);
                    if (probe != -1)
                        core::panicking::panic("unexpected copy_file_range probe success");
                    HAS_COPY_FILE_RANGE.store(errno == EBADF ? AVAILABLE : UNAVAILABLE,
                                              ::std::memory_order_relaxed);
                }
                return CopyResult::fallback(0);
            }
            // These errors concern this pair of descriptors, not the system call, so the call is
            // marked available and only this copy falls back.
            if (written == 0 && (err == EBADF || err == EXDEV || err == EINVAL)) {
                if (state == UNKNOWN)
                    HAS_COPY_FILE_RANGE.store(AVAILABLE, ::std::memory_order_relaxed);
                return CopyResult::fallback(0);
            }
            return CopyResult::failed(std::io::Error::from_raw_os_error(err), written);
        }
        if (state == UNKNOWN) {
            HAS_COPY_FILE_RANGE.store(AVAILABLE, ::std::memory_order_relaxed);
            state = AVAILABLE;
        }
        // A zero on the first call is not taken as end of file, since some kernel-generated files
        // report no bytes here yet can be read normally. After progress, zero is a true end.
        if (n == 0) return written == 0 ? CopyResult::fallback(0) : CopyResult::ended(written);
        written += static_cast<u64>(n);
    }
    return CopyResult::ended(written);
}

CopyResult sendfile_splice(SpliceMode mode, i32 reader, i32 writer, u64 max_len) {
    ::std::atomic<bool>& works = mode == SpliceMode::Sendfile ? HAS_SENDFILE : HAS_SPLICE;
    if (!works.load(::std::memory_order_relaxed)) return CopyResult::fallback(0);
    u64 written = 0;
    while (written < max_len) {
        u64 left = max_len - written;
        usize chunk = static_cast<usize>(left < 0x7FFF'F000 ? left : 0x7FFF'F000);
        ssize_t n = mode == SpliceMode::Sendfile
                        ? ::sendfile64(writer, reader, nullptr, chunk)
                        : ::splice(reader, nullptr, writer, nullptr, chunk, 0);
        if (n == -1) {
            int err = errno;
            if (err == ENOSYS || err == EPERM || err == EINVAL) {
                // EINVAL may only mean that these descriptors do not suit the call, so it leaves
                // the flag alone. ENOSYS and EPERM switch this mode off for the whole process.
                if (err != EINVAL) works.store(false, ::std::memory_order_relaxed);
                // These fail before any byte moves; a copy that has started
                // and then fails so would have lost track of its data.
                if (written != 0)
                    core::panicking::assert_failed(core::panicking::AssertKind::Eq, written,
                                                   u64{0});
                return CopyResult::fallback(0);
            }
            // Splice has no such exception: its EOVERFLOW is reported as a failure with the count
            // so far.
            if (err == EOVERFLOW && mode == SpliceMode::Sendfile)
                return CopyResult::fallback(written);
            return CopyResult::failed(std::io::Error::from_raw_os_error(err), written);
        }
        // Unlike in copy_regular_files, a zero on the very first call counts as the end, giving
        // ended(0).
        if (n == 0) break;
        written += static_cast<u64>(n);
    }
    return CopyResult::ended(written);
}

}  // namespace zelk::std::sys::io::kernel_copy::linux
