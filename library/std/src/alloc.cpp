/*
 * Provides the system allocator on top of the C heap, the entry points that generated code
 * allocates through, and the handling of a failed allocation. The __zelk_ functions forward to the
 * __rdl_ ones, which mostly rebuild a Layout and call System. A failure reported to
 * __zelk_alloc_error_handler goes to zelk_oom, which runs the installed hook or the default one
 * and then aborts. The hook pointer and the already-reported flag are atomics shared by all
 * threads.
 */
#include "std/src/alloc.hpp"

#include <stdlib.h>
#include <string.h>

#include "alloc/src/alloc.hpp"
#include "std/src/panic.hpp"
#include "std/src/process.hpp"
#include "std/src/sys/alloc/unix.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "std/src/sys/stdio/unix.hpp"

namespace zelk::std::alloc {

using sys::alloc::malloc_suffices;

void* System::alloc(Layout l) const {
    // Plain malloc is used when its own alignment covers the request. Both kinds of block must
    // stay releasable with free, because dealloc does not look at the layout.
    if (malloc_suffices(l.size(), l.align())) return ::malloc(l.size());
    return sys::alloc::aligned_malloc(l);
}

void* System::alloc_zeroed(Layout l) const {
    // calloc clears the block itself; the aligned path has to do so by hand, and only after the
    // null check.
    if (malloc_suffices(l.size(), l.align())) return ::calloc(l.size(), 1);
    void* p = sys::alloc::aligned_malloc(l);
    if (p != nullptr) ::memset(p, 0, l.size());
    return p;
}

void System::dealloc(void* ptr, Layout) const { ::free(ptr); }

void* System::realloc(void* ptr, Layout l, usize new_size) const {
    // The test takes the new size, not the old one, because realloc gives the resulting block no
    // more than malloc's alignment for that size.
    if (malloc_suffices(new_size, l.align())) return ::realloc(ptr, new_size);
    return sys::alloc::realloc_fallback(*this, ptr, l, new_size);
}

constinit ::std::atomic<AllocErrorHook> HOOK{nullptr};

namespace {
// Set by the default hook's first run: later failures skip the backtrace.
constinit ::std::atomic<bool> ALREADY_REPORTED{false};
}  // namespace

// The release store pairs with the acquire load in zelk_oom, so the hook sees whatever its
// installer wrote beforehand.
void set_alloc_error_hook(AllocErrorHook hook) { HOOK.store(hook, ::std::memory_order_release); }

AllocErrorHook take_alloc_error_hook() {
    // Reading and clearing are one step: of two racing callers, one gets the installed hook and
    // the other the default.
    AllocErrorHook h = HOOK.exchange(nullptr, ::std::memory_order_acquire);
    return h != nullptr ? h : default_alloc_error_hook;
}

void default_alloc_error_hook(Layout layout) {
    using sys::stdio::unix::Stderr;
    // Nothing here allocates: the size is written straight to descriptor 2.
    if (ALREADY_REPORTED.exchange(true, ::std::memory_order_relaxed)) {
        // Reached when the exchange returned true, so by a second thread failing at the same time
        // as well as by a failure inside the backtrace code below. Relaxed order is enough, as the
        // flag protects no other data.
        Stderr::write_fmt(core::fmt::format_args<
                          "memory allocation of {} bytes failed\nskipping backtrace printing to "
                          "avoid potential recursion\n">(layout.size()));
        return;
    }
    Stderr::write_fmt(
        core::fmt::format_args<"memory allocation of {} bytes failed\n">(layout.size()));
    // Only after the flag, and never waiting: the failure may have happened
    // while this very thread, or one stuck in its own failure, held the lock.
    auto guard = sys::backtrace::try_lock();
    // Without the lock the report ends here; the size has already been written. When held, the
    // guard lasts to the end of the function and so covers the printing.
    if (!guard.held()) return;
    auto style = panic::get_backtrace_style();
    if (style.is_none()) return;
    switch (*style) {
        case panic::BacktraceStyle::Off:
            Stderr::write_all(
                "note: run with `ZELK_BACKTRACE=1` environment variable to display a "
                "backtrace\n");
            break;
        case panic::BacktraceStyle::Short:
        case panic::BacktraceStyle::Full:
            Stderr::write_fmt(core::fmt::format_args<"{}">(sys::backtrace::DisplayBacktrace{
                *style == panic::BacktraceStyle::Full ? sys::backtrace::PrintFmt::Full
                                                      : sys::backtrace::PrintFmt::Short}));
            break;
    }
}

void zelk_oom(Layout layout) {
    sys::backtrace::end_short_backtrace([&] {
        AllocErrorHook hook = HOOK.load(::std::memory_order_acquire);
        (hook != nullptr ? hook : default_alloc_error_hook)(layout);
        // A hook is allowed to return; this abort is what keeps zelk_oom from ever returning.
        process::abort();
    });
    __builtin_unreachable();
}

}  // namespace zelk::std::alloc

namespace zelk::__zelkc {

using std::alloc::System;
using Layout = core::alloc::Layout;

void* __rdl_alloc(usize size, usize align) {
    // Size and alignment are taken unchecked, so the caller answers for a valid pair.
    return System{}.alloc(Layout::from_size_align_unchecked(size, align));
}
// The C heap knows the size of its blocks, so both numbers go unused.
void __rdl_dealloc(void* ptr, usize, usize) { ::free(ptr); }
void* __rdl_realloc(void* ptr, usize old_size, usize align, usize new_size) {
    return System{}.realloc(ptr, Layout::from_size_align_unchecked(old_size, align), new_size);
}
void* __rdl_alloc_zeroed(usize size, usize align) {
    return System{}.alloc_zeroed(Layout::from_size_align_unchecked(size, align));
}

// The default implementations sit behind one jump so that a program can put
// its own allocator in their place.
void* __zelk_alloc(usize size, usize align) { return __rdl_alloc(size, align); }
void __zelk_dealloc(void* ptr, usize size, usize align) { __rdl_dealloc(ptr, size, align); }
void* __zelk_realloc(void* ptr, usize old_size, usize align, usize new_size) {
    return __rdl_realloc(ptr, old_size, align, new_size);
}
void* __zelk_alloc_zeroed(usize size, usize align) { return __rdl_alloc_zeroed(size, align); }
void __zelk_alloc_error_handler(usize size, usize align) {
    std::alloc::zelk_oom(Layout::from_size_align_unchecked(size, align));
}
void __zelk_no_alloc_shim_is_unstable_v2() {}

// Unlike zelk_oom this does not consult the hook: it goes straight to a panic that does not
// unwind. The alignment is not reported.
void __rdl_alloc_error_handler(usize size, usize) {
    // Formatted as it is written: the heap just failed.
    core::panicking::panic_nounwind_fmt(
        core::fmt::format_args<"memory allocation of {} bytes failed">(size), false,
        SourceLocation::current());
}

}  // namespace zelk::__zelkc
