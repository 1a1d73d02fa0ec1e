#include "std/src/backtrace_zq/backtrace.hpp"

#include <unwind.h>

#include "core/src/panicking.hpp"

namespace zelk::std::backtrace_zq::backtrace::libunwind {

namespace {
_Unwind_Context* ctx_of(void* c) { return static_cast<_Unwind_Context*>(c); }
}  // namespace

void* Frame::ip() const {
    if (context_ == nullptr) return reinterpret_cast<void*>(ip_);
    return reinterpret_cast<void*>(_Unwind_GetIP(ctx_of(context_)));
}

void* Frame::sp() const {
    if (context_ == nullptr) return reinterpret_cast<void*>(sp_);
    return reinterpret_cast<void*>(_Unwind_GetCFA(ctx_of(context_)));
}

// The unwinder finds the enclosing function from the address alone, so a
// cloned frame looks it up when asked instead of at every capture (the
// lookup costs as much as a step of the walk).
void* Frame::symbol_address() const { return _Unwind_FindEnclosingFunction(ip()); }

Frame Frame::clone() const {
    return Frame(nullptr, reinterpret_cast<uintptr_t>(ip()), reinterpret_cast<uintptr_t>(sp()), 0);
}

core::fmt::Result fmt_debug(const Frame& f, core::fmt::Formatter& fmt) {
    void* ip = f.ip();
    void* sym = f.symbol_address();
    return fmt.debug_struct_field2_finish("Frame", "ip", core::fmt::DebugRef::of(ip),
                                          "symbol_address", core::fmt::DebugRef::of(sym));
}

namespace {
struct Walk {
    bool (*each)(void*, const Frame&);
    void* ctx;
};

// Called by the unwinder, which cannot unwind through itself: a panic out
// of the callback cannot pass here and ends the process.
_Unwind_Reason_Code trace_fn(_Unwind_Context* c, void* data) {
    // Goes off only while a panic unwinds out of the callback.
    struct Bomb {
        bool armed = true;
        ~Bomb() {
            if (armed)
                core::panicking::panic_nounwind("cannot panic during the backtrace function");
        }
    } bomb;
    auto* w = static_cast<Walk*>(data);
    Frame f = Frame::live(c);
    bool go_on = w->each(w->ctx, f);
    bomb.armed = false;
    // Any code but "no reason" ends the walk; 9 is _URC_FAILURE where the
    // header defines it.
    return go_on ? _URC_NO_REASON : static_cast<_Unwind_Reason_Code>(9);
}
}  // namespace

void trace(bool (*each)(void*, const Frame&), void* ctx) {
    Walk w{each, ctx};
    _Unwind_Backtrace(trace_fn, &w);
}

}  // namespace zelk::std::backtrace_zq::backtrace::libunwind
