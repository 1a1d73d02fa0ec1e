// A barrier: `wait` blocks until n threads have called it, then releases them
// all together; exactly one of each cycle is the leader. Reusable at once.
#pragma once

#include "std/src/sync/nonpoison/condvar.hpp"

namespace zelk::std::sync::barrier {

struct BarrierWaitResult {
    bool is_leader_;
    bool is_leader() const { return is_leader_; }
    static constexpr Str DEBUG_NAME = "BarrierWaitResult";
    static constexpr Str DEBUG_FIELD = "is_leader";
};

class Barrier {
public:
    static constexpr Str DEBUG = "Barrier { .. }";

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

}  // namespace zelk::std::sync::barrier

namespace zelk::std::sync {
using barrier::Barrier;
using barrier::BarrierWaitResult;
}  // namespace zelk::std::sync
