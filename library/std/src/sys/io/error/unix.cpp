/*
 * Reads and sets the thread's errno, sorts an error number into a portable kind, and fetches its
 * message text. The number is passed between these steps as a plain value, so once it has been
 * read, later C calls that change errno cannot disturb the kind or the text. Sorting a number
 * cannot fail, because unlisted ones get a catch-all kind, while fetching text panics on a
 * negative return from the C library.
 */
#include "std/src/sys/io/error/unix.hpp"

#include <errno.h>

#include "core/src/panicking.hpp"
#include "core/src/str/lossy.hpp"

// The XSI form, whatever `_GNU_SOURCE` makes of the name `strerror_r`.
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace zelk::std::sys::io::error::unix {

using core::io::ErrorKind;

// The trailing underscore is needed because errno is a macro in the C library, which would be
// expanded in a function of that name.
i32 errno_() { return errno; }
void set_errno(i32 code) { errno = code; }

// Several numbers may share one kind, so the mapping cannot be reversed: ENOSYS and EOPNOTSUPP
// both give Unsupported.
ErrorKind decode_error_kind(i32 code) {
    switch (code) {
        case E2BIG:
            return ErrorKind::ArgumentListTooLong;
        case EADDRINUSE:
            return ErrorKind::AddrInUse;
        case EADDRNOTAVAIL:
            return ErrorKind::AddrNotAvailable;
        case EBUSY:
            return ErrorKind::ResourceBusy;
        case ECONNABORTED:
            return ErrorKind::ConnectionAborted;
        case ECONNREFUSED:
            return ErrorKind::ConnectionRefused;
        case ECONNRESET:
            return ErrorKind::ConnectionReset;
        case EDEADLK:
            return ErrorKind::Deadlock;
        case EDQUOT:
            return ErrorKind::QuotaExceeded;
        case EEXIST:
            return ErrorKind::AlreadyExists;
        case EFBIG:
            return ErrorKind::FileTooLarge;
        case EHOSTUNREACH:
            return ErrorKind::HostUnreachable;
        case EINTR:
            return ErrorKind::Interrupted;
        case EINVAL:
            return ErrorKind::InvalidInput;
        case EISDIR:
            return ErrorKind::IsADirectory;
        case ELOOP:
            return ErrorKind::FilesystemLoop;
        case ENOENT:
            return ErrorKind::NotFound;
        case ENOMEM:
            return ErrorKind::OutOfMemory;
        case ENOSPC:
            return ErrorKind::StorageFull;
        case ENOSYS:
            return ErrorKind::Unsupported;
        case EMLINK:
            return ErrorKind::TooManyLinks;
        case ENAMETOOLONG:
            return ErrorKind::InvalidFilename;
        case ENETDOWN:
            return ErrorKind::NetworkDown;
        case ENETUNREACH:
            return ErrorKind::NetworkUnreachable;
        case ENOTCONN:
            return ErrorKind::NotConnected;
        case ENOTDIR:
            return ErrorKind::NotADirectory;
        case ENOTEMPTY:
            return ErrorKind::DirectoryNotEmpty;
        case EPIPE:
            return ErrorKind::BrokenPipe;
        case EROFS:
            return ErrorKind::ReadOnlyFilesystem;
        case ESPIPE:
            return ErrorKind::NotSeekable;
        case ESTALE:
            return ErrorKind::StaleNetworkFileHandle;
        case ETIMEDOUT:
            return ErrorKind::TimedOut;
        case ETXTBSY:
            return ErrorKind::ExecutableFileBusy;
        case EXDEV:
            return ErrorKind::CrossesDevices;
        case EINPROGRESS:
            return ErrorKind::InProgress;
        case EOPNOTSUPP:
            return ErrorKind::Unsupported;
        case EACCES:
        case EPERM:
            return ErrorKind::PermissionDenied;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so this case covers both; a separate
        // label would be a duplicate and not compile.
        case EAGAIN:
            return ErrorKind::WouldBlock;
        // Zero, negative and unlisted numbers end here, so every input yields a kind.
        default:
            return ErrorKind::Uncategorized;
    }
}

namespace {
// Where the refusal is reported, as the platform layer has always named it.
constexpr core::panic::Location STRERROR_FAILURE_AT{"library/std/src/sys/io/error/unix", 178, 13};
}  // namespace

::zelk::alloc::string::String error_string(i32 code) {
    // Zero-filled, so a call that writes nothing leaves an empty message rather than stray bytes.
    char buf[128] = {};
    // Only a negative return panics. A positive one, which glibc gives for a number it does not
    // know, passes, and whatever text is in the buffer is used.
    if (__xpg_strerror_r(code, buf, sizeof buf) < 0)
        core::panicking::panic("strerror_r failure", STRERROR_FAILURE_AT);
    usize n = 0;
    while (n < sizeof buf && buf[n] != 0) ++n;
    ::zelk::alloc::string::String out;
    // Message text follows the locale and need not be UTF-8, so it is appended in pieces that are
    // valid for a String.
    core::str::lossy::for_each_lossy_piece(Slice<const u8>{reinterpret_cast<const u8*>(buf), n},
                                           [&](Str piece) { out.push_str(piece); });
    return out;
}

}  // namespace zelk::std::sys::io::error::unix
