#include "std/src/sys/io/kernel_copy/linux.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/src/panicking.hpp"
#include "std/src/io/mod.hpp"

namespace zelk::std::sys::io::kernel_copy::linux {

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
        usize chunk = static_cast<usize>(left < 0x4000'0000 ? left : 0x4000'0000);
        ssize_t n = ::copy_file_range(reader, nullptr, writer, nullptr, chunk, 0);
        if (n == -1) {
            int err = errno;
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
                if (err != EINVAL) works.store(false, ::std::memory_order_relaxed);
                // These fail before any byte moves; a copy that has started
                // and then fails so would have lost track of its data.
                if (written != 0)
                    core::panicking::assert_failed(core::panicking::AssertKind::Eq, written,
                                                   u64{0});
                return CopyResult::fallback(0);
            }
            if (err == EOVERFLOW && mode == SpliceMode::Sendfile)
                return CopyResult::fallback(written);
            return CopyResult::failed(std::io::Error::from_raw_os_error(err), written);
        }
        if (n == 0) break;
        written += static_cast<u64>(n);
    }
    return CopyResult::ended(written);
}

CopyResult copy_between(i32 reader, i32 writer) {
    struct stat rs, ws;
    if (::fstat(reader, &rs) == -1 || ::fstat(writer, &ws) == -1) return CopyResult::fallback(0);
    u64 moved = 0;
    auto add = [&moved](CopyResult c) {
        c.written += moved;
        moved = c.written;
        return c;
    };
    if (S_ISREG(rs.st_mode) && S_ISREG(ws.st_mode)) {
        CopyResult c = add(copy_regular_files(reader, writer, UINT64_MAX));
        if (c.kind != CopyResult::Fallback) return c;
    }
    if (S_ISFIFO(rs.st_mode) || S_ISFIFO(ws.st_mode)) {
        CopyResult c = add(sendfile_splice(SpliceMode::Splice, reader, writer, UINT64_MAX));
        if (c.kind != CopyResult::Fallback) return c;
    }
    if (S_ISREG(rs.st_mode) || S_ISBLK(rs.st_mode)) {
        CopyResult c = add(sendfile_splice(SpliceMode::Sendfile, reader, writer, UINT64_MAX));
        if (c.kind != CopyResult::Fallback) return c;
    }
    return CopyResult::fallback(moved);
}

}  // namespace zelk::std::sys::io::kernel_copy::linux

namespace zelk::std::io::detail {
bool kernel_copy(i32 reader, i32 writer, u64& written, Option<Error>& error) {
    namespace kc = sys::io::kernel_copy::linux;
    kc::CopyResult c = kc::copy_between(reader, writer);
    written = c.written;
    if (c.kind == kc::CopyResult::Fallback) return false;
    if (c.kind == kc::CopyResult::Error) error = ::std::move(c.error);
    return true;
}
}  // namespace zelk::std::io::detail
