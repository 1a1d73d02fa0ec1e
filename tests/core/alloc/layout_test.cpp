/*
 * Checks the size and alignment limits that Layout keeps, for single blocks and for arrays, along
 * with rounding up to the alignment and the error texts. Construction is probed on both sides of
 * each limit, and accepted values are read back unchanged.
 */
#include "core/src/alloc/layout.hpp"

#include <gtest/gtest.h>

#include "core/src/option.hpp"

namespace {

using zelk::core::alloc::Layout;
constexpr size_t MAX = static_cast<size_t>(PTRDIFF_MAX);

TEST(Layout, FromSizeAlign) {
    // A size passes only if rounding it up to the alignment stays within MAX, 2^63-1 here. With
    // alignment 8, MAX - 7 is already a multiple of 8, while MAX - 6 would round up to 2^63.
    const struct {
        size_t size, align;
        bool ok;
    } cases[] = {
        {0, 1, true},
        {1, 1, true},
        {MAX, 1, true},
        {MAX - 7, 8, true},
        {MAX - 6, 8, false},
        {MAX + 1, 1, false},
        {0, 0, false},
        {8, 3, false},
        {8, 12, false},
        {0, size_t{1} << 62, true},
        {1, size_t{1} << 63, false},
    };
    for (const auto& c : cases) {
        auto r = Layout::from_size_align(c.size, c.align);
        EXPECT_EQ(r.is_ok(), c.ok) << c.size << "/" << c.align;
        if (c.ok) {
            EXPECT_EQ(r.value().size(), c.size);
            EXPECT_EQ(r.value().align(), c.align);
        }
    }
}

TEST(Layout, ArrayOverflow) {
    // MAX / 8 is 2^60-1 elements, or 2^63-8 bytes; one more element makes 2^63, just past MAX.
    EXPECT_TRUE(Layout::array<uint64_t>(MAX / 8).is_ok());
    EXPECT_TRUE(Layout::array<uint64_t>(MAX / 8 + 1).is_err());
    EXPECT_TRUE(Layout::array<uint64_t>(SIZE_MAX / 4).is_err());  // wraps when multiplied
    EXPECT_EQ(Layout::array<uint32_t>(10).value().size(), 40u);
}

TEST(Layout, PadToAlign) {
    EXPECT_EQ(Layout::from_size_align_unchecked(13, 8).pad_to_align().size(), 16u);
    EXPECT_EQ(Layout::from_size_align_unchecked(16, 8).pad_to_align().size(), 16u);
    EXPECT_EQ(Layout::from_size_align_unchecked(0, 8).pad_to_align().size(), 0u);
}

TEST(Layout, ErrorTexts) {
    EXPECT_EQ(zelk::core::alloc::LayoutError::DISPLAY,
              zelk::Str("invalid parameters to Layout::from_size_align"));
    EXPECT_EQ(zelk::core::alloc::AllocError::DISPLAY, zelk::Str("memory allocation failed"));
}

}  // namespace
