// The atomic integer and boolean types by their short names, and their Debug
// form: the value loaded now, formatted as the plain integer or boolean
// (the debug-hex flags apply).
#pragma once

#include <atomic>
#include <type_traits>

#include "core/src/fmt/mod.hpp"
#include "core/src/fmt/num.hpp"

namespace zelk::core::sync::atomic {

using AtomicBool = ::std::atomic<bool>;
using AtomicI8 = ::std::atomic<i8>;
using AtomicU8 = ::std::atomic<u8>;
using AtomicI16 = ::std::atomic<i16>;
using AtomicU16 = ::std::atomic<u16>;
using AtomicI32 = ::std::atomic<i32>;
using AtomicU32 = ::std::atomic<u32>;
using AtomicI64 = ::std::atomic<i64>;
using AtomicU64 = ::std::atomic<u64>;
using AtomicIsize = ::std::atomic<isize>;
using AtomicUsize = ::std::atomic<usize>;

// The acquire half of dropping the last reference: after a `fetch_sub`
// (release) that saw the count reach zero, makes every earlier owner's writes
// visible. ThreadSanitizer does not model fences, so there it is an acquire
// load of the counter instead, which reads the end of the same release
// sequence and synchronises with the same stores.
template <class T>
inline void acquire_after_last_release(const ::std::atomic<T>& counter) {
#if defined(__SANITIZE_THREAD__)
    (void)counter.load(::std::memory_order_acquire);
#else
    (void)counter;
    ::std::atomic_thread_fence(::std::memory_order_acquire);
#endif
}

}  // namespace zelk::core::sync::atomic

// Found by argument-dependent lookup through the formatter's namespace, as
// the atomics themselves live in `::std`.
namespace zelk::core::fmt {

template <class T>
requires(num::is_int_v<T> || ::std::is_same_v<T, bool>) &&
    ::std::atomic<T>::is_always_lock_free Result
    fmt_debug(const ::std::atomic<T>& a, Formatter& f) {
    // Relaxed, as a debugging snapshot orders nothing.
    return fmt_debug(a.load(::std::memory_order_relaxed), f);
}

}  // namespace zelk::core::fmt
