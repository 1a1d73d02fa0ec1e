/*
 * Writes the current stack as text and serialises such reports behind one process-wide lock. The
 * printer walks frames from the innermost outwards, resolves them to symbols and, in the short
 * style, lets the two marker functions switch printing on and off by name. LOCK does the
 * excluding, while OWNER records which thread holds it so that held_by_current_thread can answer
 * without touching LOCK. OWNER is set after LOCK is taken and cleared before it is given up.
 */
#include "std/src/sys/backtrace/mod.hpp"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "std/src/backtrace_zq/backtrace.hpp"
#include "std/src/backtrace_zq/symbolize.hpp"
#include "std/src/sys/sync/mutex/futex.hpp"

namespace zelk::std::sys::backtrace {

// The empty asm after the call keeps the call from becoming a jump, so the
// marker frame stays on the stack while `f` runs.
[[gnu::noinline]] void __zelk_end_short_backtrace(void (*f)(void*), void* data) {
    f(data);
    asm volatile("" ::: "memory");
}

[[gnu::noinline]] void __zelk_begin_short_backtrace(void (*f)(void*), void* data) {
    f(data);
    asm volatile("" ::: "memory");
}

namespace {
constinit sync::mutex::futex::Mutex LOCK;
// The holder's errno address (distinct for every live thread), or null.
constinit ::std::atomic<void*> OWNER{nullptr};

void* me() { return static_cast<void*>(__errno_location()); }
}  // namespace

BacktraceLock lock() {
    LOCK.lock();
    OWNER.store(me(), ::std::memory_order_relaxed);
    return BacktraceLock(true);
}

BacktraceLock try_lock() {
    // A failed attempt yields a guard that holds nothing, so its destructor leaves the real
    // holder's lock alone.
    if (!LOCK.try_lock()) return BacktraceLock(false);
    OWNER.store(me(), ::std::memory_order_relaxed);
    return BacktraceLock(true);
}

void BacktraceLock::release() {
    // Clearing must come before the unlock: afterwards it could wipe the mark of a thread that has
    // just taken the lock.
    OWNER.store(nullptr, ::std::memory_order_relaxed);
    LOCK.unlock();
}

// Only the holder itself can see its own address here, so a relaxed load
// answers exactly for the calling thread.
bool held_by_current_thread() { return OWNER.load(::std::memory_order_relaxed) == me(); }

Option<::zelk::alloc::vec::Vec<u8>> current_dir() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr) return None;
    usize n = 0;
    while (buf[n] != 0) ++n;
    return Some(::zelk::alloc::vec::Vec<u8>::from_slice(reinterpret_cast<const u8*>(buf), n));
}

Option<Slice<const u8>> env_bytes(const char* name) {
    const char* v = ::getenv(name);
    if (v == nullptr) return None;
    usize n = 0;
    while (v[n] != 0) ++n;
    // The slice points into the environment itself, so it is good only until that variable is
    // changed.
    return Some(Slice<const u8>{reinterpret_cast<const u8*>(v), n});
}

namespace {
bool contains(Str hay, Str needle) {
    if (needle.len > hay.len) return false;
    for (usize i = 0; i + needle.len <= hay.len; ++i) {
        usize k = 0;
        while (k < needle.len && hay.ptr[i + k] == needle.ptr[k]) ++k;
        if (k == needle.len) return true;
    }
    return false;
}
}  // namespace

core::fmt::Result _print_fmt(core::fmt::Formatter& f, PrintFmt style) {
    namespace bt = backtrace_zq;
    auto cwd = current_dir();
    Option<Slice<const u8>> dir;
    if (cwd.is_some()) dir = Some(Slice<const u8>{cwd->as_ptr(), cwd->len()});
    if (f.write_str("stack backtrace:\n").is_err()) return core::fmt::ERR;
    bt::print::BacktraceFrameFmt out{f, style, dir};
    usize idx = 0;
    // The short style starts silent: the frames met first belong to the reporting code, up to the
    // end marker.
    bool print = style == PrintFmt::Full;
    usize omitted = 0;
    bool first_omit = true;
    core::fmt::Result res = core::fmt::OK;
    bt::backtrace::libunwind::trace([&](const bt::backtrace::libunwind::Frame& frame) {
        // idx counts frames rather than symbols, so the short style visits at most 101 frames, 0
        // to 100, however many inlined symbols each one yields.
        if (style == PrintFmt::Short && idx > 100) return false;
        bool any = false;
        void* ip = frame.ip();
        bt::symbolize::resolver::resolve(ip, [&](const bt::symbolize::Symbol& sym) {
            any = true;
            auto name = sym.name();
            if (style == PrintFmt::Short && name.is_some() && name->as_str().is_some()) {
                Str text = *name->as_str();
                if (contains(text, "__zelk_end_short_backtrace")) {
                    print = true;
                    return;
                }
                if (print && contains(text, "__zelk_begin_short_backtrace")) {
                    print = false;
                    return;
                }
                if (!print) ++omitted;
            }
            if (!print || res.is_err()) return;
            // The first hidden run, before the end marker, is dropped without a word. A later one
            // is reported: two named frames hidden between a begin marker and the next end marker
            // give "[... omitted 2 frames ...]".
            if (omitted > 0) {
                if (!first_omit) {
                    res =
                        f.write_fmt(core::fmt::format_args<"      [... omitted {} frame{} ...]\n">(
                            omitted, omitted > 1 ? Str("s") : Str("")));
                }
                first_omit = false;
                omitted = 0;
            }
            if (res.is_ok())
                res = out.print_raw_with_column(ip, name, sym.filename_raw(), sym.lineno(),
                                                sym.colno());
        });
        // No symbol was found, so the bare address is printed; while printing is off such a frame
        // is not counted either.
        if (!any && print && res.is_ok())
            res = out.print_raw_with_column(ip, None, None, None, None);
        ++idx;
        return res.is_ok();
    });
    if (res.is_err()) return res;
    if (style == PrintFmt::Short)
        return f.write_str(
            "note: Some details are omitted, run with `ZELK_BACKTRACE=full` for a verbose "
            "backtrace.\n");
    return core::fmt::OK;
}

}  // namespace zelk::std::sys::backtrace
