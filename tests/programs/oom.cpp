// Drives the out-of-memory path; argv[1] picks the scenario.
#include <string.h>

#include "alloc/src/alloc.hpp"
#include "alloc/src/boxed.hpp"
#include "entry.hpp"
#include "std/src/alloc.hpp"
#include "std/src/sys/backtrace/mod.hpp"

namespace {

using zelk::core::alloc::Layout;

// Looks only at the size and ignores the alignment. It writes a literal straight to descriptor 2,
// so it allocates nothing while an allocation failure is being handled.
void quiet_hook(Layout l) {
    fixture::write_str(2, l.size() == 1024 ? "hook saw 1024\n" : "hook saw other\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    auto body = [mode]() -> int {
        namespace za = zelk::alloc::alloc;
        if (strcmp(mode, "first") == 0) {
            // No allocation is tried here; the handler is simply told that 1024 bytes failed.
            za::handle_alloc_error(Layout::from_size_align_unchecked(1024, 1));
        } else if (strcmp(mode, "twice") == 0) {
            // The hook is called directly first, then the handler with another size, so 1024 and
            // 2048 tell the two reports apart.
            zelk::std::alloc::default_alloc_error_hook(Layout::from_size_align_unchecked(1024, 1));
            za::handle_alloc_error(Layout::from_size_align_unchecked(2048, 8));
        } else if (strcmp(mode, "hook") == 0) {
            // The hook has to be in place before the failure, and size 1024 selects its "hook saw
            // 1024" line.
            zelk::std::alloc::set_alloc_error_hook(quiet_hook);
            za::handle_alloc_error(Layout::from_size_align_unchecked(1024, 1));
        } else if (strcmp(mode, "real") == 0) {
            // No allocator can serve 2^62 bytes: the failure is genuine.
            zelk::alloc::boxed::box_new_uninit(Layout::from_size_align_unchecked(1ULL << 62, 1));
        } else if (strcmp(mode, "real_aligned") == 0) {
            // The same impossible size, with a stricter alignment than plain malloc promises.
            zelk::alloc::boxed::box_new_uninit(Layout::from_size_align_unchecked(1ULL << 62, 64));
        } else if (strcmp(mode, "under_lock") == 0) {
            // As if the failure came while this thread wrote a backtrace.
            auto guard = zelk::std::sys::backtrace::lock();
            // The named guard lives until the end of this branch, so the lock is still held during
            // the call.
            za::handle_alloc_error(Layout::from_size_align_unchecked(1024, 1));
        } else if (strcmp(mode, "rdl") == 0) {
            // This entry takes plain numbers instead of a Layout.
            zelk::__zelkc::__rdl_alloc_error_handler(1024, 1);
        }
        return 0;
    };
    return fixture::start(body, argc, argv);
}
