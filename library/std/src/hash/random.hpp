// `RandomState`: the keys that seed a hash map's default hasher. Each thread
// draws one random pair from the kernel on first use; every later state on
// that thread adds one to the first key, so maps differ from each other
// without a system call each.
#pragma once

#include "core/src/fmt/mod.hpp"

namespace zelk::std::hash::random {

class RandomState {
public:
    ZELK_EXPORT static RandomState new_();
    u64 k0() const { return k0_; }
    u64 k1() const { return k1_; }

private:
    RandomState(u64 k0, u64 k1) : k0_(k0), k1_(k1) {}
    u64 k0_, k1_;
};

// "RandomState { .. }": the keys are not shown.
ZELK_EXPORT core::fmt::Result fmt_debug(const RandomState& s, core::fmt::Formatter& f);

}  // namespace zelk::std::hash::random

namespace zelk::std::hash {
using random::RandomState;
}
