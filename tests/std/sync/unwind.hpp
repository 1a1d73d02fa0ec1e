// Real panics for tests that inspect the state a panic leaves behind rather
// than its report: raised without the hook (as `resume_unwind` does), so that
// they print nothing and can be raised on any thread while another thread
// catches its own panic with `zelk_test::catch_panic`.
#pragma once

#include "std/src/panicking.hpp"

namespace unwind {

[[noreturn]] inline void raise_panic() {
    zelk::std::panicking::resume_unwind(
        zelk::std::panic::Payload::new_(0, &zelk::core::any::ANY_VTABLE_FOR<int>));
}

// True if a panic unwound out of `f` (and was caught here).
template <class F>
bool panics(F&& f) {
    return zelk::std::panic::catch_unwind([&] { f(); }).is_err();
}

}  // namespace unwind
