/*
 * Writes the message to standard error in three pieces, so no joined string is built, and then
 * aborts the process.
 */
#include "std/src/sys/thread_local/mod.hpp"

#include "std/src/sys/pal/unix/mod.hpp"
#include "std/src/sys/stdio/unix.hpp"

namespace zelk::std::sys::thread_local_ {

void rtabort(Str condition) {
    using stdio::unix::Stderr;
    Stderr::write_all("fatal runtime error: ");
    Stderr::write_all(condition);
    Stderr::write_all(", aborting\n");
    pal::unix::abort_internal();
}

}  // namespace zelk::std::sys::thread_local_
