// Thread identifiers: non-zero, first value 1, never reused.
#pragma once

#include <atomic>

#include "core/src/fmt/mod.hpp"
#include "core/src/prelude.hpp"

namespace zelk::std::thread {

class ThreadId {
public:
    // Takes the next identifier; panics once the 64-bit space is used up.
    ZELK_EXPORT static ThreadId new_();
    // The step behind `new_`, on any counter: its next value, or the
    // exhaustion panic once it holds the largest one. `new_` runs it on the
    // process-wide counter, which stays private; other counters only let a
    // test reach the end of the space without 2^64 calls.
    ZELK_EXPORT static ThreadId next_from(::std::atomic<u64>& counter);
    static constexpr ThreadId from_u64(u64 v) { return ThreadId(v); }
    constexpr u64 as_u64() const { return value_; }
    constexpr bool operator==(const ThreadId&) const = default;

private:
    constexpr explicit ThreadId(u64 v) : value_(v) {}
    u64 value_;
};

// "ThreadId(N)".
ZELK_EXPORT core::fmt::Result fmt_debug(const ThreadId& id, core::fmt::Formatter& f);

// The identifier of the thread that ran start-up; 0 until then.
ZELK_EXPORT extern constinit ::std::atomic<u64> MAIN_THREAD_ID;

namespace current::id {
// The calling thread's identifier, allocated on first use.
ZELK_EXPORT ThreadId get_or_init();
// The calling thread's identifier if it has one yet; 0 otherwise.
ZELK_EXPORT u64 get();
// Stores the identifier of a thread the library starts.
ZELK_EXPORT void set(ThreadId id);
}  // namespace current::id

}  // namespace zelk::std::thread
