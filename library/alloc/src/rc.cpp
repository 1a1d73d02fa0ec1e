/*
 * Computes the layout of a block holding two counts followed by a value, with one calculation
 * serving both the rc and the sync entry points.
 */
#include "alloc/src/rc.hpp"

#include "core/src/fmt/mod.hpp"

namespace zelk::alloc::rc {

using core::alloc::Layout;

namespace {
constexpr usize COUNTS_SIZE = 2 * sizeof(usize);
}

Layout rc_inner_layout_for_value_layout(Layout value) {
    usize a = value.align();
    usize box_align = a > alignof(usize) ? a : alignof(usize);
    // Rounds the counts up to the value's alignment: with 8-byte words, 16 for alignment 8 and 32
    // for alignment 32. A 5-byte value at alignment 1 ends at 21, padded to 24.
    usize offset = (COUNTS_SIZE + a - 1) & ~(a - 1);
    // offset + size must stay within the limit once rounded to the box's alignment.
    if (value.size() > static_cast<usize>(ISIZE_MAX) - (box_align - 1) - offset)
        core::result::unwrap_failed("called `Result::unwrap()` on an `Err` value",
                                    core::fmt::DebugRef::of(core::alloc::LayoutError{}));
    return Layout::from_size_align_unchecked(offset + value.size(), box_align).pad_to_align();
}

}  // namespace zelk::alloc::rc

namespace zelk::alloc::sync {
core::alloc::Layout arcinner_layout_for_value_layout(core::alloc::Layout value) {
    return rc::rc_inner_layout_for_value_layout(value);
}
}  // namespace zelk::alloc::sync
