// Making a path absolute and asking what kind of file it names.
#pragma once

#include "std/src/io/error.hpp"
#include "std/src/path.hpp"

namespace zelk::std::sys::path::unix {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

// `path` (non-empty) against the current directory when it is relative; a
// leading "." and interior "." components go, ".." stays, a leading "//"
// stays, a trailing '/' stays.
ZELK_EXPORT io::Result<std::path::PathBuf> absolute(const std::path::Path& path);

// Whether the file-type bits (mask 0xF000) of `path` are `type`; `follow`
// reads through a final symbolic link. False on any error.
ZELK_EXPORT bool file_type_is(const std::path::Path& path, bool follow, u32 type);

}  // namespace zelk::std::sys::path::unix
