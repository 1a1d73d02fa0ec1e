// The short-backtrace markers: real frames whose names tell the printer where
// a short backtrace starts and stops; and the process-wide backtrace lock.
#pragma once

#include <utility>

#include "alloc/src/vec/mod.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/prelude.hpp"
#include "std/src/backtrace_zq/print.hpp"

namespace zelk::std::sys::backtrace {

// Held while a report with a backtrace is written, so that two threads'
// reports do not interleave. It knows its holder: a panic or an allocation
// failure on the holding thread must not wait for itself.
class BacktraceLock {
public:
    BacktraceLock(BacktraceLock&& o) : held_(::std::exchange(o.held_, false)) {}
    BacktraceLock(const BacktraceLock&) = delete;
    BacktraceLock& operator=(const BacktraceLock&) = delete;
    ~BacktraceLock() {
        if (held_) release();
    }
    // A guard that holds nothing.
    static BacktraceLock none() { return BacktraceLock(false); }
    bool held() const { return held_; }

private:
    friend BacktraceLock lock();
    friend BacktraceLock try_lock();
    explicit BacktraceLock(bool held) : held_(held) {}
    ZELK_EXPORT static void release();
    bool held_;
};

// Waits for the lock. The caller must not hold it already.
ZELK_EXPORT BacktraceLock lock();
// Takes the lock only if it is free; the guard tells whether it did.
ZELK_EXPORT BacktraceLock try_lock();
ZELK_EXPORT bool held_by_current_thread();

extern "C" {
// Run `f(data)` in a frame of their own; never inlined, never a tail call.
ZELK_EXPORT void __zelk_end_short_backtrace(void (*f)(void*), void* data);
ZELK_EXPORT void __zelk_begin_short_backtrace(void (*f)(void*), void* data);
}

// Runs a C++ callable inside a marker frame.
template <class F>
void end_short_backtrace(F&& f) {
    __zelk_end_short_backtrace([](void* p) { (*static_cast<::std::remove_reference_t<F>*>(p))(); },
                               &f);
}
template <class F>
void begin_short_backtrace(F&& f) {
    __zelk_begin_short_backtrace(
        [](void* p) { (*static_cast<::std::remove_reference_t<F>*>(p))(); }, &f);
}

using backtrace_zq::print::PrintFmt;

// Writes "stack backtrace:", the current stack in `style` and (short style)
// the closing note. Call with the backtrace lock held.
ZELK_EXPORT core::fmt::Result _print_fmt(core::fmt::Formatter& f, PrintFmt style);

// Display of the current stack, for `write_fmt` under the lock.
struct DisplayBacktrace {
    PrintFmt format;
};
inline core::fmt::Result fmt_display(const DisplayBacktrace& d, core::fmt::Formatter& f) {
    return _print_fmt(f, d.format);
}

// The current directory's bytes, or none.
ZELK_EXPORT Option<::zelk::alloc::vec::Vec<u8>> current_dir();
// An environment variable's raw bytes, or none when it is unset.
ZELK_EXPORT Option<Slice<const u8>> env_bytes(const char* name);

}  // namespace zelk::std::sys::backtrace
