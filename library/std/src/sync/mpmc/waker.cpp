/*
 * Derives thread identity from storage addresses, so it needs no shared counter.
 */
#include "std/src/sync/mpmc/waker.hpp"

namespace zelk::std::sync::mpmc::waker {

namespace {
constinit thread_local u8 DUMMY = 0;
}

usize current_thread_id() { return reinterpret_cast<usize>(&DUMMY); }

}  // namespace zelk::std::sync::mpmc::waker
