// Layouts of reference-counted boxes: two machine words of counts (strong,
// weak) followed by the value.
#pragma once

#include "core/src/alloc/layout.hpp"

namespace zelk::alloc::rc {
// Panics with the unwrap message when the box would exceed the layout limit.
ZELK_EXPORT core::alloc::Layout rc_inner_layout_for_value_layout(core::alloc::Layout value);
}  // namespace zelk::alloc::rc

namespace zelk::alloc::sync {
ZELK_EXPORT core::alloc::Layout arcinner_layout_for_value_layout(core::alloc::Layout value);
}  // namespace zelk::alloc::sync
