// The Debug form shared by the locks that own a value.
#pragma once

#include <utility>

#include "core/src/fmt/builders.hpp"

namespace zelk::std::sync {

// The `data` field from the result of trying to take the lock: the value, or
// "<locked>" while another holder has it. A poisoned lock still shows its
// value. The caller's temporary result releases the lock when the field is
// written.
template <class TryResult>
void debug_lock_data(core::fmt::builders::DebugStruct& d, TryResult&& r) {
    if (r.is_ok()) {
        d.field("data", *r.value());
        return;
    }
    if constexpr (requires { r.error().is_poisoned(); }) {
        if (r.error().is_poisoned()) {
            auto g = ::std::move(r.error()).into_poison_error().into_inner();
            d.field("data", *g);
            return;
        }
    }
    d.field("data", core::fmt::format_args<"<locked>">());
}

}  // namespace zelk::std::sync
