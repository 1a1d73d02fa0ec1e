// Walking the stack with the system unwinder.
#pragma once

#include "core/src/fmt/mod.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::backtrace_zq::backtrace::libunwind {

// A frame of a walk: live (the unwinder's context, valid only during the
// walk, read on demand) or cloned (its values copied out).
class Frame {
public:
    ZELK_EXPORT void* ip() const;
    ZELK_EXPORT void* sp() const;
    ZELK_EXPORT void* symbol_address() const;
    // A cloned copy that outlives the walk.
    ZELK_EXPORT Frame clone() const;

    static Frame live(void* context) { return Frame(context, 0, 0, 0); }

private:
    Frame(void* c, uintptr_t ip, uintptr_t sp, uintptr_t) : context_(c), ip_(ip), sp_(sp) {}
    void* context_;  // null once cloned
    uintptr_t ip_, sp_;
};
// A struct "Frame" with the fields "ip" and "symbol_address".
ZELK_EXPORT core::fmt::Result fmt_debug(const Frame& f, core::fmt::Formatter& fmt);

// Calls `each(frame)` for every frame from the caller outwards until it
// returns false.
ZELK_EXPORT void trace(bool (*each)(void*, const Frame&), void* ctx);

template <class F>
void trace(F&& each) {
    trace([](void* f, const Frame& fr) { return (*static_cast<F*>(f))(fr); }, &each);
}

}  // namespace zelk::std::backtrace_zq::backtrace::libunwind
