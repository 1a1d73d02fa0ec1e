// The panic runtime: the handler of the freestanding layer's panics, the hook
// and its default report, the panic counts, and the catch side.
#include "std/src/panicking.hpp"

#include <unistd.h>

#include "alloc/src/string.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/panicking.hpp"
#include "panic_unwind/src/gcc.hpp"
#include "std/src/io/stdio.hpp"
#include "std/src/panic.hpp"
#include "std/src/process.hpp"
#include "std/src/sync/nonpoison/rwlock.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "std/src/sys/stdio/unix.hpp"
#include "std/src/thread/current.hpp"

namespace zelk::std::panicking {

namespace fmt = core::fmt;
using core::any::ANY_VTABLE_FOR;
using core::any::AnyRef;
using core::panic::Location;
using core::panic::PanicPayload;
using core::panic::PanicPayloadVTable;
using sys::stdio::unix::Stderr;
using ::zelk::alloc::string::String;

namespace {

// An output that appends to a String.
struct StringWriter {
    String* s;
    fmt::Result write_str(Str t) {
        s->push_str(t);
        return fmt::OK;
    }
};

// Moves a value into a box and hands it out as `Box<dyn Any>`.
template <class T>
AnyRef box_any(T value) {
    // into_raw gives up ownership, so whoever gets the pair must put it back into a Payload to
    // free it, as catch_unwind::cleanup does.
    return panic::Payload::new_(::std::move(value), &ANY_VTABLE_FOR<T>).into_raw();
}

// Static text: the common case of a panic without arguments.
struct StaticStrPayload {
    Str text;
};

// The entries after the header are Display, an owned box made from the payload, a borrowed view
// into it, and text that needs no formatting. The borrowed view is valid while the payload lives;
// the other three tables use the same order.
constexpr PanicPayloadVTable STATIC_STR_VTABLE{
    core::dyn::header_for<StaticStrPayload>(),
    [](const void* self, fmt::Formatter& f) {
        return f.write_str(static_cast<const StaticStrPayload*>(self)->text);
    },
    [](void* self) { return box_any(static_cast<StaticStrPayload*>(self)->text); },
    [](void* self) -> AnyRef {
        return {&static_cast<StaticStrPayload*>(self)->text, &ANY_VTABLE_FOR<Str>};
    },
    [](void* self) { return static_cast<StaticStrPayload*>(self)->text; }};

// A message with arguments, formatted into a String once, on first use.
struct FormatStringPayload {
    // Borrowed from the panic's message, which must stay valid until the text has been formatted.
    const fmt::Arguments* inner;
    Option<String> string;

    String& fill() {
        if (string.is_none()) {
            String s;
            StringWriter w{&s};
            (void)fmt::write(w, *inner);
            string = ::std::move(s);
        }
        return *string;
    }
};

// The last entry gives empty text, since this message exists as text only after formatting.
constexpr PanicPayloadVTable FORMAT_STRING_VTABLE{
    core::dyn::header_for<FormatStringPayload>(),
    [](const void* self, fmt::Formatter& f) {
        // Display gets a const payload and cannot cache, so without a cached string it formats the
        // arguments directly.
        auto* p = static_cast<const FormatStringPayload*>(self);
        if (p->string.is_some()) return f.write_str(p->string->as_str());
        return f.write_fmt(*p->inner);
    },
    [](void* self) {
        auto* p = static_cast<FormatStringPayload*>(self);
        String s = ::std::move(p->fill());
        // An empty String, not None, so that a later fill does not format the arguments again.
        p->string = String();
        return box_any(::std::move(s));
    },
    [](void* self) -> AnyRef {
        return {&static_cast<FormatStringPayload*>(self)->fill(), &ANY_VTABLE_FOR<String>};
    },
    [](void*) { return Str(); }};

// The payload of `begin_panic`: text that can be taken once.
struct BeginPanicPayload {
    Option<Str> inner;

    Str text() {
        // A use after the text was taken breaks the one-time rule, and it ends the process instead
        // of starting another panic inside the panic runtime.
        if (inner.is_none()) process::abort();
        return *inner;
    }
};

constexpr PanicPayloadVTable BEGIN_PANIC_VTABLE{core::dyn::header_for<BeginPanicPayload>(),
                                                [](const void* self, fmt::Formatter& f) {
                                                    auto* p =
                                                        static_cast<const BeginPanicPayload*>(self);
                                                    if (p->inner.is_none()) process::abort();
                                                    return f.write_str(*p->inner);
                                                },
                                                [](void* self) {
                                                    auto* p = static_cast<BeginPanicPayload*>(self);
                                                    Str t = p->text();
                                                    p->inner = None;
                                                    return box_any(t);
                                                },
                                                [](void* self) -> AnyRef {
                                                    auto* p = static_cast<BeginPanicPayload*>(self);
                                                    (void)p->text();
                                                    // Points into inner, so it must not be used after
                                                    // the text is taken.
                                                    return {&*p->inner, &ANY_VTABLE_FOR<Str>};
                                                },
                                                [](void*) { return Str(); }};

// An already boxed payload being re-raised.
struct RewrapBox {
    panic::Payload boxed;
};

// Display shows fixed text because the boxed type is not known here. Taking moves the existing box
// out without putting another around it, so a catcher gets the original payload back.
constexpr PanicPayloadVTable REWRAP_BOX_VTABLE{
    core::dyn::header_for<RewrapBox>(),
    [](const void*, fmt::Formatter& f) { return f.write_str("Box<dyn Any>"); },
    [](void* self) { return ::std::move(static_cast<RewrapBox*>(self)->boxed).into_raw(); },
    [](void* self) { return static_cast<RewrapBox*>(self)->boxed.as_ref(); },
    [](void*) { return Str(); }};

// A payload's Display, as a formatting argument.
struct PayloadDisplay {
    PanicPayload p;
};
fmt::Result fmt_display(const PayloadDisplay& d, fmt::Formatter& f) {
    return d.p.vtable->fmt(d.p.data, f);
}

// The stored hook; a null table means the default hook. Trivially destructible
// so that the static needs no run-time destruction; dropping is done by hand.
struct Hook {
    // Both pointers come from BoxedHook::into_raw and go back into a BoxedHook to be freed;
    // copying a Hook does not make a second owner.
    void* data = nullptr;
    const panic::HookVTable* vtable = nullptr;
};

// Read-locked while a hook runs, so set_hook and take_hook on other threads wait until it returns.
constinit sync::nonpoison::RwLock<Hook> HOOK;

// Cleared by the first report that prints the hint about ZELK_BACKTRACE, so the process shows it
// once.
constinit ::std::atomic<bool> BACKTRACE_NOTE_PENDING{true};

// The report's header is formatted here first so that it normally reaches the
// destination in one write.
struct StackBuffer {
    char buf[512];
    usize len = 0;
    fmt::Result write_str(Str s) {
        // len stays at or below 512, so the subtraction cannot wrap. A piece is taken whole or
        // refused: at len 500, 12 bytes fit and 13 do not.
        if (s.len > sizeof buf - len) return fmt::ERR;
        __builtin_memcpy(buf + len, s.ptr, s.len);
        len += s.len;
        return fmt::OK;
    }
};

u64 os_thread_id() { return static_cast<u64>(::gettid()); }

// Called before panic_with_hook locks HOOK, and writes straight to standard error, so a panic
// inside a hook does not take that lock or run the hook again.
[[noreturn]] void abort_panicking(const PanicPayload& payload, const Location& loc,
                                  panic_count::MustAbort why) {
    if (why == panic_count::MustAbort::AlwaysAbort) {
        Stderr::write_fmt(
            fmt::format_args<"aborting due to panic at {}:\n{}\n">(loc, PayloadDisplay{payload}));
    } else {
        // Only static text: no formatting code of the program runs here.
        Str text = payload.vtable->as_str(payload.data);
        Stderr::write_fmt(
            fmt::format_args<
                "panicked at {}:\n{}\nthread panicked while processing panic. aborting.\n">(loc,
                                                                                            text));
    }
    process::abort();
}

constexpr Location SET_HOOK_LOCATION{Str("library/std/src/panicking"), 144, 9};
constexpr Location TAKE_HOOK_LOCATION{Str("library/std/src/panicking"), 184, 9};
constexpr Location EMPTY_PANIC_LOCATION{Str("library/std/src/panicking"), 720, 1};

void empty_panic(Str msg) { begin_panic(msg, EMPTY_PANIC_LOCATION); }

}  // namespace

void (*const EMPTY_PANIC)(Str) = empty_panic;

void panic_handler(const core::panic::panic_info::PanicInfo& info) {
    sys::backtrace::end_short_backtrace([&info] {
        const fmt::Arguments& msg = *info.message;
        // Plain text needs no allocation. panic_with_hook ends in an abort or an unwind, so
        // control does not run on into the formatted case.
        if (msg.is_plain()) {
            StaticStrPayload p{msg.as_str()};
            panic_with_hook({&p, &STATIC_STR_VTABLE}, *info.location, info.unwind_allowed,
                            info.suppress_backtrace);
        }
        // The formatted string, if any, is freed when unwinding passes here.
        FormatStringPayload p{&msg, None};
        panic_with_hook({&p, &FORMAT_STRING_VTABLE}, *info.location, info.unwind_allowed,
                        info.suppress_backtrace);
    });
    __builtin_unreachable();
}

// Tries the two text types that the tables above box; the result borrows from the payload.
Str payload_as_str(AnyRef payload) {
    if (const Str* s = core::any::downcast<Str>(payload)) return *s;
    if (const String* s = core::any::downcast<String>(payload)) return s->as_str();
    return "Box<dyn Any>";
}

namespace {

// Where the default hook writes: the raw standard-error writer, or the
// thread's capture buffer. Write errors are ignored in both.
struct RawStderrOut {
    void write_all(Str s) { Stderr::write_all(s); }
    void write_fmt(fmt::Arguments a) { Stderr::write_fmt(a); }
};
struct CaptureOut {
    ::zelk::alloc::vec::Vec<u8>* v;
    fmt::Result write_str(Str s) {
        v->extend_from_slice(s.bytes(), s.len);
        return fmt::OK;
    }
    void write_all(Str s) { (void)write_str(s); }
    void write_fmt(fmt::Arguments a) { (void)fmt::write(*this, a); }
};

template <class Out>
void write_report(Out& out, const PanicHookInfo& info, Option<panic::BacktraceStyle> style,
                  Str msg) {
    // Reports are written whole under the backtrace lock. A thread that holds
    // it already (a panic while its own report or backtrace is being written)
    // writes without it and prints no backtrace, instead of waiting for itself.
    bool reentered = sys::backtrace::held_by_current_thread();
    if (reentered) style = None;
    auto guard = reentered ? sys::backtrace::BacktraceLock::none() : sys::backtrace::lock();
    Str name = thread::current::with_current_name(
        [](Option<Str> n) { return n.is_some() ? *n : Str("<unnamed>"); });
    u64 tid = os_thread_id();
    StackBuffer header;
    // A report header that does not fit 512 bytes is formatted again straight to the output; the
    // partial buffer is discarded, so nothing is printed twice.
    if (fmt::write(header, fmt::format_args<"\nthread '{}' ({}) panicked at {}:\n{}\n">(
                               name, tid, *info.location, msg))
            .is_ok()) {
        out.write_all(Str(header.buf, header.len));
    } else {
        out.write_fmt(fmt::format_args<"\nthread '{}' ({}) panicked at {}:\n{}\n">(
            name, tid, *info.location, msg));
    }
    // No style means neither backtrace nor hint: a re-entered report, or one whose backtrace was
    // suppressed.
    if (style.is_none()) return;
    switch (*style) {
        case panic::BacktraceStyle::Off:
            if (BACKTRACE_NOTE_PENDING.exchange(false, ::std::memory_order_relaxed))
                out.write_all(
                    "note: run with `ZELK_BACKTRACE=1` environment variable to display a "
                    "backtrace\n");
            break;
        case panic::BacktraceStyle::Short:
        case panic::BacktraceStyle::Full:
            // Write errors are ignored: the report goes on regardless.
            out.write_fmt(fmt::format_args<"{}">(sys::backtrace::DisplayBacktrace{
                *style == panic::BacktraceStyle::Full ? sys::backtrace::PrintFmt::Full
                                                      : sys::backtrace::PrintFmt::Short}));
            break;
    }
}

}  // namespace

void default_hook(const PanicHookInfo& info) {
    Option<panic::BacktraceStyle> style;
    // panic_with_hook has already raised the count, so a first panic sees 1 and follows the
    // setting; a panic during the unwinding of another sees 2 and gets the full form. A suppressed
    // backtrace leaves style as None.
    if (!info.force_no_backtrace)
        style = panic_count::get_count() >= 2 ? Some(panic::BacktraceStyle::Full)
                                              : panic::get_backtrace_style();
    Str msg = payload_as_str(info.payload);
    // A thread with an output capture gets its report there; the capture is
    // out of its slot meanwhile and goes back afterwards.
    auto capture = io::stdio::try_set_output_capture(None);
    if (capture.is_ok() && capture.value().is_some()) {
        io::stdio::LocalStream local = ::std::move(*capture.value());
        {
            // The inner block releases this lock before local is moved back into the slot.
            auto guard = io::stdio::lock_capture(*local);
            CaptureOut out{&*guard};
            write_report(out, info, style, msg);
        }
        (void)io::stdio::set_output_capture(Some(::std::move(local)));
        return;
    }
    RawStderrOut out;
    write_report(out, info, style, msg);
}

void panic_with_hook(PanicPayload payload, const Location& location, bool can_unwind,
                     bool force_no_backtrace) {
    // Counting comes first: it marks the hook as running, so that a panic raised by the hook is
    // stopped here and aborts instead of recursing.
    if (auto verdict = panic_count::increase(true); verdict.is_some())
        abort_panicking(payload, location, *verdict);
    {
        // The block ends the read lock before unwinding starts, so that destructors run by the
        // unwinding do not find the hook locked by their own thread.
        auto hook = HOOK.read();
        PanicHookInfo info{payload.vtable->get(payload.data), &location, can_unwind,
                           force_no_backtrace};
        if (hook->vtable == nullptr)
            default_hook(info);
        else
            hook->vtable->call(hook->data, info);
    }
    // From here a panic in a destructor counts as a second panic with its own report, not as a
    // panic in the hook.
    panic_count::finished_panic_hook();
    // Checked after the hook so that the report is printed before the abort.
    if (!can_unwind) {
        Stderr::write_all("thread caused non-unwinding panic. aborting.\n");
        process::abort();
    }
    __zelkc::zelk_panic(payload);
}

void begin_panic(Str msg, const Location& loc) {
    sys::backtrace::end_short_backtrace([&] {
        BeginPanicPayload p{Some(msg)};
        // Allows unwinding and a backtrace in every case, unlike panic_handler, which takes both
        // settings from its info.
        panic_with_hook({&p, &BEGIN_PANIC_VTABLE}, loc, true, false);
    });
    __builtin_unreachable();
}

// Raises a payload again without running the hook, so nothing is reported a second time. The count
// is still raised, because cleanup lowers it when the payload is caught.
void resume_unwind(panic::Payload payload) {
    (void)panic_count::increase(false);
    RewrapBox p{::std::move(payload)};
    __zelkc::zelk_panic({&p, &REWRAP_BOX_VTABLE});
}

// Turns the caught exception back into an owned payload and balances the increase made when the
// panic began.
panic::Payload catch_unwind::cleanup(void* exception) {
    AnyRef cause = __zelkc::__zelk_panic_cleanup(exception);
    panic_count::decrease();
    return panic::Payload(cause.data, cause.vtable);
}

void set_hook(BoxedHook hook, const Location&) {
    // Comes before the write lock: a hook that got past this check would wait for the read lock
    // that its own thread holds.
    if (panicking())
        core::panicking::panic("cannot modify the panic hook from a panicking thread",
                               SET_HOOK_LOCATION);
    auto raw = ::std::move(hook).into_raw();
    Hook old;
    {
        auto guard = HOOK.write();
        old = *guard;
        *guard = Hook{raw.data, raw.vtable};
    }
    // Dropped after the lock is released, since a hook's destructor can be arbitrary code, and a
    // panic in it would need to read HOOK.
    if (old.vtable != nullptr) BoxedHook dropped(old.data, old.vtable);
}

BoxedHook take_hook() {
    if (panicking())
        core::panicking::panic("cannot modify the panic hook from a panicking thread",
                               TAKE_HOOK_LOCATION);
    Hook old;
    {
        auto guard = HOOK.write();
        old = *guard;
        *guard = Hook{};
    }
    if (old.vtable != nullptr) return BoxedHook(old.data, old.vtable);
    // The default hook has no stored object, so one is made here and the caller gets a callable
    // hook in either case.
    return panic::hook_from([](const PanicHookInfo& info) { default_hook(info); });
}

}  // namespace zelk::std::panicking

namespace zelk::std::panic {

core::fmt::Result fmt_display(const PanicHookInfo& info, core::fmt::Formatter& f) {
    namespace fmt = core::fmt;
    if (f.write_fmt(fmt::format_args<"panicked at {}">(*info.location)).is_err()) return fmt::ERR;
    // Other payload types end after the location, without the placeholder that payload_as_str
    // would give.
    bool is_text = core::any::is<Str>(info.payload) ||
                   core::any::is<::zelk::alloc::string::String>(info.payload);
    if (!is_text) return fmt::OK;
    return f.write_fmt(fmt::format_args<":\n{}">(panicking::payload_as_str(info.payload)));
}

}  // namespace zelk::std::panic

namespace zelk::__zelkc {

void zelk_begin_unwind(const core::panic::panic_info::PanicInfo* info) {
    std::panicking::panic_handler(*info);
}

void __zelk_abort() { std::process::abort(); }

}  // namespace zelk::__zelkc

namespace zelk::std::panicking::panic_count {

// Counts panics of all threads; ALWAYS_ABORT_FLAG is kept in the same word, so one atomic step
// both counts and reads it.
constinit ::std::atomic<u64> GLOBAL_PANIC_COUNT{0};

namespace {
struct ThreadPanicState {
    usize count;
    bool hook_running;
};
constinit thread_local ThreadPanicState THREAD_PANIC_STATE{0, false};
}  // namespace

// Counts a panic or says why it must abort. A first panic with a hook sets count 1 and the flag;
// finished_panic_hook clears the flag, and a panic during unwinding then makes the count 2. Both
// abort verdicts leave the thread's state alone, while the global count stays raised.
Option<MustAbort> increase(bool run_panic_hook) {
    u64 old = GLOBAL_PANIC_COUNT.fetch_add(1, ::std::memory_order_relaxed);
    if ((old & ALWAYS_ABORT_FLAG) != 0) return Some(MustAbort::AlwaysAbort);
    ThreadPanicState& s = THREAD_PANIC_STATE;
    if (s.hook_running) return Some(MustAbort::PanicInHook);
    s.hook_running = run_panic_hook;
    s.count += 1;
    return None;
}

// Must pair with an increase that returned None; without one, the unsigned thread count would wrap
// below zero.
void decrease() {
    GLOBAL_PANIC_COUNT.fetch_sub(1, ::std::memory_order_relaxed);
    ThreadPanicState& s = THREAD_PANIC_STATE;
    s.count -= 1;
    s.hook_running = false;
}

void finished_panic_hook() { THREAD_PANIC_STATE.hook_running = false; }

usize get_count() { return THREAD_PANIC_STATE.count; }

bool is_zero_slow_path() { return THREAD_PANIC_STATE.count == 0; }

}  // namespace zelk::std::panicking::panic_count
