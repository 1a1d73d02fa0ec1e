// The short-backtrace markers: real frames whose names tell the printer where
// a short backtrace starts and stops.
#pragma once

#include <utility>

#include "core/src/prelude.hpp"

namespace zelk::std::sys::backtrace {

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

}  // namespace zelk::std::sys::backtrace
