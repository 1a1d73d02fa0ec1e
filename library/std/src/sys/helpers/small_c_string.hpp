// Every path, name or value that reaches the C library passes through here:
// short ones are terminated in a stack buffer, longer ones in a heap copy.
#pragma once

#include <type_traits>
#include <utility>

#include "alloc/src/ffi/c_str.hpp"
#include "core/src/ffi/c_str.hpp"
#include "std/src/ffi/os_str.hpp"
#include "std/src/io/error.hpp"

namespace zelk::std::sys::helpers::small_c_string {

using core::ffi::CStr;

// Inputs shorter than this are copied to the stack.
inline constexpr usize MAX_STACK_ALLOCATION = 384;

inline io::Error nul_error() {
    return io::Error::from_static_message(io::error::const_error::INVALID_FILENAME_NUL);
}

// The heap form, kept out of line from the callers' fast path.
template <class F>
[[gnu::noinline]] auto run_with_cstr_allocating(Slice<const u8> bytes, F& action)
    -> ::std::invoke_result_t<F&, CStr> {
    auto c = ::zelk::alloc::ffi::CString::new_(bytes);
    if (c.is_err()) return Err(nul_error());
    return action(c.value().as_c_str());
}

// Runs `action(CStr)` with `bytes` and a terminator; its result, or the
// InvalidInput error "file name contained an unexpected NUL byte" without
// running it. `action` returns an `io::Result`.
template <class F>
auto run_with_cstr(Slice<const u8> bytes, F&& action) -> ::std::invoke_result_t<F&, CStr> {
    if (bytes.len >= MAX_STACK_ALLOCATION) return run_with_cstr_allocating(bytes, action);
    // The NUL check reads the caller's bytes rather than the fresh copy, which
    // wide loads would read back before the narrower stores reach them.
    if (core::ffi::c_str::find_nul(bytes).is_some()) return Err(nul_error());
    alignas(16) u8 buf[MAX_STACK_ALLOCATION];
    if (bytes.len != 0) __builtin_memcpy(buf, bytes.ptr, bytes.len);
    buf[bytes.len] = 0;
    return action(CStr::from_bytes_with_nul_unchecked(Slice<const u8>{buf, bytes.len + 1}));
}

template <class F>
auto run_with_cstr(ffi::os_str::OsStr s, F&& action) {
    return run_with_cstr(s.as_bytes(), static_cast<F&&>(action));
}

}  // namespace zelk::std::sys::helpers::small_c_string

namespace zelk::std::sys {
using helpers::small_c_string::run_with_cstr;
}  // namespace zelk::std::sys
