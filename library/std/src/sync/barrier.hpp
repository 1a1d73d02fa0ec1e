// A barrier: `wait` blocks until n threads have called it, then releases them
// all together; exactly one of each cycle is the leader. Reusable at once.
#pragma once

#include "core/src/fmt/builders.hpp"
#include "std/src/sync/nonpoison/condvar.hpp"

namespace zelk::std::sync::barrier {

struct BarrierWaitResult {
    bool is_leader_;
    bool is_leader() const { return is_leader_; }
};
inline core::fmt::Result fmt_debug(const BarrierWaitResult& r, core::fmt::Formatter& f) {
    return f.debug_struct_field1_finish("BarrierWaitResult", "is_leader",
                                        core::fmt::DebugRef::of(r.is_leader_));
}

class Barrier {
public:
    constexpr explicit Barrier(usize n) : num_threads_(n) {}
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    ZELK_EXPORT BarrierWaitResult wait();

private:
    struct State {
        usize count;
        usize generation_id;
    };
    nonpoison::Mutex<State> lock_{State{0, 0}};
    nonpoison::Condvar cvar_;
    usize num_threads_;
};

inline core::fmt::Result fmt_debug(const Barrier&, core::fmt::Formatter& f) {
    return f.debug_struct("Barrier").finish_non_exhaustive();
}

}  // namespace zelk::std::sync::barrier

namespace zelk::std::sync {
using barrier::Barrier;
using barrier::BarrierWaitResult;
}  // namespace zelk::std::sync
