/*
 * Decides how panics print backtraces and caches the answer in one atomic byte, which
 * get_backtrace_style fills from the environment on first use and set_backtrace_style overwrites
 * at any time.
 */
#include "std/src/panic.hpp"

#include <atomic>

#include "core/src/str/validations.hpp"
#include "std/src/sys/backtrace/mod.hpp"

namespace zelk::std::panic {

namespace {
// 0: not decided yet; otherwise the style + 1.
constinit ::std::atomic<u8> SHOULD_CAPTURE{0};

bool equals(Slice<const u8> v, Str s) {
    if (v.len != s.len) return false;
    for (usize i = 0; i < v.len; ++i)
        if (v.ptr[i] != static_cast<u8>(s.ptr[i])) return false;
    return true;
}
}  // namespace

Option<BacktraceStyle> get_backtrace_style() {
    u8 cached = SHOULD_CAPTURE.load(::std::memory_order_relaxed);
    // An undecided 0 wraps to 255 and fails the test; stored values 1 to 3 become the styles 0 to
    // 2.
    if (static_cast<u8>(cached - 1) < 3) return Some(static_cast<BacktraceStyle>(cached - 1));
    // A value that is not UTF-8 counts as unset, as it does for capturing.
    BacktraceStyle style = BacktraceStyle::Off;
    auto v = sys::backtrace::env_bytes("ZELK_BACKTRACE");
    if (v.is_some() && core::str::validations::run_utf8_validation(v->ptr, v->len).is_ok()) {
        style = equals(*v, "full") ? BacktraceStyle::Full
                : equals(*v, "0")  ? BacktraceStyle::Off
                                   : BacktraceStyle::Short;
    }
    // If another thread stored a style meanwhile, the exchange fails, expected receives that style
    // and it wins over the environment.
    u8 expected = 0;
    if (!SHOULD_CAPTURE.compare_exchange_strong(expected, static_cast<u8>(style) + 1,
                                                ::std::memory_order_relaxed))
        return Some(static_cast<BacktraceStyle>(expected - 1));
    return Some(style);
}

void set_backtrace_style(BacktraceStyle style) {
    SHOULD_CAPTURE.store(static_cast<u8>(style) + 1, ::std::memory_order_relaxed);
}

}  // namespace zelk::std::panic
