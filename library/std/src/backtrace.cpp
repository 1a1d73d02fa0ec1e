// GCC 12 takes the destructor of a moved-from empty vector, whose pointer is
// the dangling empty-buffer address, for an access to a zero-length object
// (in the vectors of frames and symbols below).
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "std/src/backtrace.hpp"

#include <atomic>
#include <new>

#include "core/src/fmt/builders.hpp"
#include "core/src/str/validations.hpp"
#include "std/src/backtrace_zq/print.hpp"
#include "std/src/backtrace_zq/symbolize.hpp"
#include "std/src/sys/backtrace/mod.hpp"

namespace zelk::std::backtrace {

namespace zf = core::fmt;
using backtrace_zq::print::PrintFmt;

namespace {

// The backtrace lock, unless this thread holds it already (a capture or a
// first use from inside a report being written): waiting would never end,
// and the holder may use the caches itself.
sys::backtrace::BacktraceLock lock_unless_held() {
    if (sys::backtrace::held_by_current_thread()) return sys::backtrace::BacktraceLock::none();
    return sys::backtrace::lock();
}

// 0: not decided; 1: disabled; 2: enabled.
constinit ::std::atomic<u8> ENABLED{0};

// Returns whether the variable settled the question, and writes `enabled` only then. An unset
// variable or one that is not UTF-8 settles nothing. Only the exact text "0" disables: "1" and
// "00" both enable.
bool utf8_not_zero(Option<Slice<const u8>> v, bool& enabled) {
    if (v.is_none() || core::str::validations::run_utf8_validation(v->ptr, v->len).is_err())
        return false;
    enabled = !(v->len == 1 && v->ptr[0] == '0');
    return true;
}

bool enabled() {
    // Relaxed order is enough because the byte stands alone. Threads that race here each read the
    // environment and store their own answer; once it is stored, later changes to the environment
    // have no effect.
    u8 e = ENABLED.load(::std::memory_order_relaxed);
    if (e != 0) return e == 2;
    bool on = false;
    // The first variable wins whenever it is usable, even to say no: with ZELK_LIB_BACKTRACE=0 and
    // ZELK_BACKTRACE=1 the result is disabled. If neither settles it, `on` stays false.
    if (!utf8_not_zero(sys::backtrace::env_bytes("ZELK_LIB_BACKTRACE"), on))
        utf8_not_zero(sys::backtrace::env_bytes("ZELK_BACKTRACE"), on);
    ENABLED.store(on ? 2 : 1, ::std::memory_order_relaxed);
    return on;
}

}  // namespace

// The empty asm keeps each entry point's frame on the stack (no tail call),
// which create() looks for.
[[gnu::noinline]] Backtrace Backtrace::capture() {
    if (!enabled()) return disabled();
    Backtrace b = create();
    asm volatile("" ::: "memory");
    return b;
}

[[gnu::noinline]] Backtrace Backtrace::force_capture() {
    Backtrace b = create();
    asm volatile("" ::: "memory");
    return b;
}

// The frames shown start below the public entry point that called this:
// the frame that returns to it (the address that this call returns to)
// is the entry point's own, found without looking up any function start.
[[gnu::noinline]] Backtrace Backtrace::create() {
    // This address lies inside capture() or force_capture(), whichever made the call. It
    // identifies them only while create() keeps a frame of its own, hence the noinline.
    void* entry = __builtin_extract_return_addr(__builtin_return_address(0));
    Vec<BacktraceFrame> frames;
    Option<usize> start;
    {
        // The lock covers the walk alone; symbols are looked up later, under a lock taken again by
        // LazyResolve.
        auto guard = lock_unless_held();
        frames.reserve(64);
        backtrace_zq::backtrace::libunwind::trace([&](const Frame& f) {
            // The walker's frame is valid only during the callback, so its values are cloned. The
            // symbols stay empty until the first use.
            frames.push(BacktraceFrame{f.clone(), {}});
            if (start.is_none() && frames[frames.len() - 1].frame.ip() == entry)
                start = Some(frames.len());
            // Goes on to the outermost frame even after the start is found, because the full style
            // shows everything. The length taken after the push is the index of the next frame: if
            // the entry point is frame 2, the start is 3, its caller.
            return true;
        });
    }
    // A walk that yields nothing leaves inner_ empty, as a disabled backtrace does.
    if (frames.is_empty()) return Backtrace(BacktraceStatus::Unsupported);
    Backtrace b(BacktraceStatus::Captured);
    // If no frame matched the entry address, nothing is hidden and the display starts at frame 0.
    usize s = start.is_some() ? *start : 0;
    void* p = ::zelk::alloc::boxed::box_new_uninit(core::alloc::Layout::new_<Lazy>());
    Lazy* lazy =
        ::new (p) Lazy(LazyResolve{Capture{s, static_cast<Vec<BacktraceFrame>&&>(frames)}});
    // The cell was built in place in raw box memory; from here the Box owns it and will destroy
    // and free it.
    b.inner_ = Some(::zelk::alloc::boxed::Box<Lazy>::from_raw(lazy));
    return b;
}

// Run by the LazyLock at the first force(). It fills in the symbols and then moves the capture
// out, so it is good for one call only.
Capture LazyResolve::operator()() {
    auto guard = lock_unless_held();
    for (BacktraceFrame& fr : capture.frames) {
        backtrace_zq::symbolize::resolver::resolve(
            fr.frame.ip(), [&](const backtrace_zq::symbolize::Symbol& s) {
                // One address can report several symbols, as with inlined functions, and each is
                // kept in order. Names and files are copied because the resolver's slices point
                // into file mappings that its small cache may drop later. An empty name or file is
                // left as None.
                BacktraceSymbol sym;
                if (!s.name_bytes.is_empty())
                    sym.name = Some(Vec<u8>::from_slice(s.name_bytes.ptr, s.name_bytes.len));
                if (!s.file.is_empty())
                    sym.filename = Some(BytesOrWide{Vec<u8>::from_slice(s.file.ptr, s.file.len)});
                sym.lineno = s.lineno();
                sym.colno = s.colno();
                fr.symbols.push(static_cast<BacktraceSymbol&&>(sym));
            });
    }
    return static_cast<Capture&&>(capture);
}

const Capture* Backtrace::resolved() const {
    // Only create() sets inner_, and only together with the Captured status, so callers that have
    // ruled out the other two statuses may use the result without a null check.
    if (inner_.is_none()) return nullptr;
    return &(*inner_)->force();
}

Slice<const BacktraceFrame> Backtrace::frames() const {
    const Capture* c = resolved();
    if (c == nullptr) return {};
    return c->frames.as_slice();
}

zf::Result fmt_display(const Backtrace& b, zf::Formatter& f) {
    if (b.status_ == BacktraceStatus::Unsupported) return f.write_str("unsupported backtrace");
    if (b.status_ == BacktraceStatus::Disabled) return f.write_str("disabled backtrace");
    const Capture* c = b.resolved();
    bool full = f.alternate();
    // `dir` only borrows from this value, which must therefore live until the printing is done.
    auto cwd = sys::backtrace::current_dir();
    Option<Slice<const u8>> dir;
    if (cwd.is_some()) dir = Some(Slice<const u8>{cwd->as_ptr(), cwd->len()});
    backtrace_zq::print::BacktraceFrameFmt out{f, full ? PrintFmt::Full : PrintFmt::Short, dir};
    usize first = full ? 0 : c->actual_start;
    for (usize i = first; i < c->frames.len(); ++i) {
        const BacktraceFrame& fr = c->frames[i];
        void* ip = fr.frame.ip();
        // A frame without symbols still gets a line of its own, with an unknown name, so the
        // numbering accounts for it.
        if (fr.symbols.is_empty()) {
            if (out.print_raw_with_column(ip, None, None, None, None).is_err()) return zf::ERR;
            continue;
        }
        // Each symbol of a frame takes its own numbered line with the same address.
        for (const BacktraceSymbol& s : fr.symbols) {
            Option<backtrace_zq::symbolize::SymbolName> name;
            if (s.name.is_some())
                name = Some(backtrace_zq::symbolize::SymbolName(s.name->as_slice()));
            Option<Slice<const u8>> file;
            if (s.filename.is_some()) file = Some(s.filename->bytes.as_slice());
            if (out.print_raw_with_column(ip, name, file, s.lineno, s.colno).is_err())
                return zf::ERR;
        }
    }
    return zf::OK;
}

zf::Result fmt_debug(const BytesOrWide& b, zf::Formatter& f) {
    auto cwd = sys::backtrace::current_dir();
    Option<Slice<const u8>> dir;
    if (cwd.is_some()) dir = Some(Slice<const u8>{cwd->as_ptr(), cwd->len()});
    return backtrace_zq::print::output_filename(f, b.bytes.as_slice(), PrintFmt::Short, dir);
}

zf::Result fmt_debug(const BacktraceSymbol& s, zf::Formatter& f) {
    if (f.write_str("{ ").is_err()) return zf::ERR;
    zf::Result r;
    if (s.name.is_some())
        r = f.write_fmt(zf::format_args<"fn: \"{:#}\"">(
            backtrace_zq::symbolize::SymbolName(s.name->as_slice())));
    else
        r = f.write_str("fn: <unknown>");
    if (r.is_err()) return r;
    if (s.filename.is_some() &&
        f.write_fmt(zf::format_args<", file: \"{:?}\"">(*s.filename)).is_err())
        return zf::ERR;
    if (s.lineno.is_some() && f.write_fmt(zf::format_args<", line: {}">(*s.lineno)).is_err())
        return zf::ERR;
    return f.write_str(" }");
}

// Only the symbols are written, so a frame that is not resolved yet, or has none, shows as an
// empty list.
zf::Result fmt_debug(const BacktraceFrame& fr, zf::Formatter& f) {
    auto l = f.debug_list();
    for (const BacktraceSymbol& s : fr.symbols) l.entry(s);
    return l.finish();
}

zf::Result fmt_debug(const Backtrace& b, zf::Formatter& f) {
    if (b.status_ == BacktraceStatus::Unsupported) return f.write_str("<unsupported>");
    if (b.status_ == BacktraceStatus::Disabled) return f.write_str("<disabled>");
    const Capture* c = b.resolved();
    if (f.write_str("Backtrace ").is_err()) return zf::ERR;
    auto l = f.debug_list();
    // Starts at the caller of the entry point whatever the formatter's flags, unlike the display
    // form. Symbols of all frames go into one flat list, so frames without symbols leave no trace
    // in it.
    for (usize i = c->actual_start; i < c->frames.len(); ++i) {
        const BacktraceFrame& fr = c->frames[i];
        if (fr.frame.ip() == nullptr) continue;
        for (const BacktraceSymbol& s : fr.symbols) l.entry(s);
    }
    return l.finish();
}

}  // namespace zelk::std::backtrace
