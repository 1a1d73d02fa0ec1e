// Access to thread-local values that may already be destroyed.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/result.hpp"

namespace zelk::std::thread::local {

// A thread-local value was used during or after its destruction.
struct AccessError {
    static constexpr Str DISPLAY = "already destroyed";
    static constexpr Str DEBUG = "AccessError";
    constexpr bool operator==(const AccessError&) const = default;
};
inline core::fmt::Result fmt_display(const AccessError& e, core::fmt::Formatter& f) {
    return f.pad(e.DISPLAY);
}
inline core::fmt::Result fmt_debug(const AccessError& e, core::fmt::Formatter& f) {
    return f.write_str(e.DEBUG);
}

// "cannot access a Thread Local Storage value during or after destruction:
// AccessError" at the caller's location.
[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_access_error(SourceLocation loc);

// A thread-local variable seen through its accessor, which yields the value
// or null once it is destroyed.
template <class T>
struct LocalKey {
    T* (*inner)();

    template <class F>
    auto try_with(F&& f) const -> Result<::std::invoke_result_t<F, T&>, AccessError> {
        T* p = inner();
        if (p == nullptr) return Err(AccessError{});
        if constexpr (::std::is_void_v<::std::invoke_result_t<F, T&>>) {
            ::std::forward<F>(f)(*p);
            return Ok();
        } else {
            return Ok(::std::forward<F>(f)(*p));
        }
    }
    template <class F>
    decltype(auto) with(F&& f, SourceLocation loc = SourceLocation::current()) const {
        T* p = inner();
        if (p == nullptr) panic_access_error(loc);
        return ::std::forward<F>(f)(*p);
    }
};

}  // namespace zelk::std::thread::local
