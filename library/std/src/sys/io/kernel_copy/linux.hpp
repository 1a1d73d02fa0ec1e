// Copies that the kernel does without the bytes passing through user space:
// copy_file_range between regular files, sendfile and splice otherwise. Each
// remembers, process-wide, when the system call turns out not to work.
#pragma once

#include <atomic>

#include "std/src/io/error.hpp"

namespace zelk::std::sys::io::kernel_copy::linux {

struct CopyResult {
    enum Kind : u8 { Ended, Error, Fallback };
    Kind kind;
    u64 written;  // bytes moved, also for Error and Fallback
    Option<std::io::Error> error;

    static CopyResult ended(u64 n) { return {Ended, n, None}; }
    static CopyResult fallback(u64 n) { return {Fallback, n, None}; }
    static CopyResult failed(std::io::Error e, u64 n) { return {Error, n, Some(::std::move(e))}; }
};

enum class SpliceMode : u8 { Sendfile = 0, Splice = 1 };

// 0 not yet known, 1 unavailable, 2 available.
ZELK_EXPORT extern constinit ::std::atomic<u8> HAS_COPY_FILE_RANGE;
ZELK_EXPORT extern constinit ::std::atomic<bool> HAS_SENDFILE;
ZELK_EXPORT extern constinit ::std::atomic<bool> HAS_SPLICE;

// From the reader's position to the writer's, at most `max_len` bytes.
ZELK_EXPORT CopyResult copy_regular_files(i32 reader, i32 writer, u64 max_len);
ZELK_EXPORT CopyResult sendfile_splice(SpliceMode mode, i32 reader, i32 writer, u64 max_len);

}  // namespace zelk::std::sys::io::kernel_copy::linux
