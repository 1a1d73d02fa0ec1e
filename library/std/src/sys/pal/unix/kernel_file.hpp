// The small files of the kernel's pseudo file systems (/proc, the
// control-group tree, the random devices), opened and read with the
// descriptor layer alone: read-only, close-on-exec, EINTR retried on open.
// Once the file layer exists, `fs::File::open` and `fs::read_to_string`
// take over from here and the root prefix moves to the callers.
#pragma once

#include "alloc/src/string.hpp"
#include "alloc/src/vec/mod.hpp"
#include "std/src/io/error.hpp"
#include "std/src/sys/fd/unix.hpp"

namespace zelk::std::sys::pal::unix::kernel_file {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

using fd::unix::FileDesc;
using ::zelk::alloc::string::String;
using ::zelk::alloc::vec::Vec;

// Every function takes the file's path and a root that is put in front of
// it: empty for the real system, a directory standing for "/" in tests. A
// NUL byte in either gives the `InvalidInput` error "file name contained an
// unexpected NUL byte".
ZELK_EXPORT io::Result<FileDesc> open(Str path, Str root = Str());
// The whole file appended to `buf`; returns the count appended.
ZELK_EXPORT io::Result<usize> read_to_end(Str path, Vec<u8>& buf, Str root = Str());
// Likewise as text: invalid UTF-8 leaves `buf` as it was and gives the
// `InvalidData` error "stream did not contain valid UTF-8".
ZELK_EXPORT io::Result<usize> read_to_string(Str path, String& buf, Str root = Str());
// Whether the path's metadata can be read (stat follows symbolic links).
ZELK_EXPORT bool exists(Str path, Str root = Str());

}  // namespace zelk::std::sys::pal::unix::kernel_file
