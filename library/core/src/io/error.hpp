// `ErrorKind`: the portable classification of I/O errors, one byte, 42
// values in a fixed order. Debug writes the name and Display the description,
// both with a plain `write_str`.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::io::error {

enum class ErrorKind : u8 {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    StaleNetworkFileHandle,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    QuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    InProgress,
    Other,
    Uncategorized,
};

inline constexpr usize ERROR_KIND_COUNT = 42;

// The text tables: one block per table, offsets and lengths by value.
struct KindText {
    const char* block;
    const u16* offsets;
    const u8* lengths;
};
ZELK_EXPORT extern const KindText KIND_NAMES;
ZELK_EXPORT extern const KindText KIND_DESCRIPTIONS;

inline Str kind_text(const KindText& t, ErrorKind k) {
    auto i = static_cast<usize>(k);
    return Str(t.block + t.offsets[i], t.lengths[i]);
}
// "entity not found", ...
inline Str as_str(ErrorKind k) { return kind_text(KIND_DESCRIPTIONS, k); }
// "NotFound", ...
inline Str debug_name(ErrorKind k) { return kind_text(KIND_NAMES, k); }

ZELK_EXPORT fmt::Result fmt_display(const ErrorKind& k, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const ErrorKind& k, fmt::Formatter& f);

}  // namespace zelk::core::io::error

namespace zelk::core::io {
using error::ErrorKind;
}  // namespace zelk::core::io
