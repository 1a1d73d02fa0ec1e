// The panic handler for the freestanding layer's entry points. Until the
// unwinding runtime exists it reports the panic on standard error in the
// default hook's form and aborts.
#include <stdlib.h>

#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "std/src/thread/id.hpp"

namespace zelk::__zelkc {

void zelk_begin_unwind(const core::panic::panic_info::PanicInfo* info) {
    using std::sys::stdio::unix::Stderr;
    u64 id = std::thread::current::id::get_or_init().as_u64();
    bool is_main = id == std::thread::MAIN_THREAD_ID.load(::std::memory_order_relaxed);
    Str name = is_main ? Str("main") : Str("<unnamed>");
    Stderr::write_fmt(core::fmt::format_args<"\nthread '{}' ({}) panicked at {}:\n{}\n">(
        name, id, *info->location, *info->message));
    ::abort();
}

}  // namespace zelk::__zelkc
