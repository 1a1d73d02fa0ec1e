// Panics as the runtime raises them once its handler unwinds: counted, raised
// through the unwinder, caught, and uncounted at the catcher. (The handler
// itself still aborts, so tests that need unwinding drive these steps.)
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "alloc/src/boxed.hpp"
#include "panic_unwind/src/gcc.hpp"
#include "std/src/panicking.hpp"
#include "support/payload.hpp"

namespace unwind {

[[noreturn]] inline void raise_panic() {
    EXPECT_TRUE(zelk::std::panicking::panic_count::increase(true).is_none());
    zelk::std::panicking::panic_count::finished_panic_hook();
    zelk_test::TestPayload<int> payload{1};
    zelk::__zelkc::__zelk_start_panic(payload.as_payload());
    ADD_FAILURE() << "unwinding did not start";
    abort();
}

// Runs `f`; true if a panic unwound out of it (then caught and uncounted).
template <class F>
bool panics(F&& f) {
    void* e = zelk::__zelkc::__zelk_try([](void* p) { (*static_cast<F*>(p))(); }, &f);
    if (e == nullptr) return false;
    zelk::core::any::AnyRef cause = zelk::__zelkc::__zelk_panic_cleanup(e);
    zelk::alloc::boxed::DynBox<zelk::core::any::AnyVTable> owned(cause.data, cause.vtable);
    zelk::std::panicking::panic_count::decrease();
    return true;
}

}  // namespace unwind
