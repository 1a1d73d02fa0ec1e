// Captured backtraces for programs: the frames are walked and kept when the
// backtrace is captured, and turned into symbols on first use.
#pragma once

#include "alloc/src/boxed.hpp"
#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "std/src/backtrace_zq/backtrace.hpp"
#include "std/src/sync/lazy_lock.hpp"

namespace zelk::std::backtrace {

using Frame = backtrace_zq::backtrace::libunwind::Frame;
template <class T>
using Vec = ::zelk::alloc::vec::Vec<T>;

enum class BacktraceStatus : u8 { Unsupported, Disabled, Captured };

// A file name as the platform gives it: bytes here (no wide names).
// Owners of vectors only: moved by copying their bytes.
struct BytesOrWide {
    using zelk_trivially_relocatable = BytesOrWide;
    Vec<u8> bytes;
};

struct BacktraceSymbol {
    using zelk_trivially_relocatable = BacktraceSymbol;
    Option<Vec<u8>> name;  // the raw symbol name
    Option<BytesOrWide> filename;
    Option<u32> lineno;
    Option<u32> colno;
};

struct BacktraceFrame {
    using zelk_trivially_relocatable = BacktraceFrame;
    Frame frame;  // cloned
    Vec<BacktraceSymbol> symbols;
};

struct Capture {
    usize actual_start;
    Vec<BacktraceFrame> frames;
};

// Resolves the frames of a capture once, under the backtrace lock.
struct LazyResolve {
    Capture capture;
    ZELK_EXPORT Capture operator()();
};

class Backtrace {
public:
    // Captures when ZELK_LIB_BACKTRACE (or else ZELK_BACKTRACE) is set and
    // not "0"; a disabled backtrace otherwise. The answer is cached.
    ZELK_EXPORT static Backtrace capture();
    ZELK_EXPORT static Backtrace force_capture();
    static Backtrace disabled() { return Backtrace(BacktraceStatus::Disabled); }

    BacktraceStatus status() const { return status_; }
    // The frames, resolved first; empty unless captured.
    ZELK_EXPORT Slice<const BacktraceFrame> frames() const;

    using Lazy = sync::LazyLock<Capture, LazyResolve>;

private:
    friend core::fmt::Result fmt_display(const Backtrace& b, core::fmt::Formatter& f);
    friend core::fmt::Result fmt_debug(const Backtrace& b, core::fmt::Formatter& f);
    explicit Backtrace(BacktraceStatus s) : status_(s) {}
    static Backtrace create();
    const Capture* resolved() const;

    BacktraceStatus status_;
    Option<::zelk::alloc::boxed::Box<Lazy>> inner_;
};

// Display: the frames in the short style from the caller of `capture` on,
// or (with `{:#}`) in the full style, all frames.
ZELK_EXPORT core::fmt::Result fmt_display(const Backtrace& b, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const Backtrace& b, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const BacktraceFrame& fr, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const BacktraceSymbol& s, core::fmt::Formatter& f);
ZELK_EXPORT core::fmt::Result fmt_debug(const BytesOrWide& b, core::fmt::Formatter& f);

}  // namespace zelk::std::backtrace
