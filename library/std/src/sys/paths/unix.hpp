// The process-wide directories: the current one, the program's own file, the
// user's home and the directory for temporary files.
#pragma once

#include "core/src/option.hpp"
#include "std/src/io/error.hpp"
#include "std/src/path.hpp"

namespace zelk::std::sys::paths::unix {

// The I/O layer, which a nearer `io` namespace would otherwise hide.
namespace io = ::zelk::std::io;

// getcwd(3) into a buffer that starts at 512 bytes and doubles on ERANGE.
ZELK_EXPORT io::Result<std::path::PathBuf> getcwd();
ZELK_EXPORT io::Result<void> chdir(const std::path::Path& path);
// The target of "/proc/self/exe"; without /proc, the error "no
// /proc/self/exe available. Is /proc mounted?".
ZELK_EXPORT io::Result<std::path::PathBuf> current_exe();
// HOME when it is set and not empty, else the user database's entry.
ZELK_EXPORT Option<std::path::PathBuf> home_dir();
// TMPDIR when it is set (even empty), else "/tmp".
ZELK_EXPORT std::path::PathBuf temp_dir();

}  // namespace zelk::std::sys::paths::unix
