// The shape of a heap block: size in bytes and a power-of-two alignment, with
// the size rounded up to the alignment never above the largest signed word.
#pragma once

#include "core/src/prelude.hpp"
#include "core/src/result.hpp"

namespace zelk::core::alloc::layout {

// A layout could not be formed: the alignment is not a power of two or the
// size exceeds the limit.
struct LayoutError {
    static constexpr Str DISPLAY = "invalid parameters to Layout::from_size_align";
    static constexpr Str DEBUG = "LayoutError";
    constexpr bool operator==(const LayoutError&) const = default;
};
ZELK_EXPORT fmt::Result fmt_display(const LayoutError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const LayoutError& e, fmt::Formatter& f);

class Layout {
public:
    constexpr static bool is_size_align_valid(usize size, usize align) {
        if (align == 0 || (align & (align - 1)) != 0) return false;
        return size <= static_cast<usize>(ISIZE_MAX) - (align - 1);
    }

    constexpr static Result<Layout, LayoutError> from_size_align(usize size, usize align) {
        if (!is_size_align_valid(size, align)) return Err(LayoutError{});
        return Ok(Layout(size, align));
    }
    // The caller guarantees the invariant.
    constexpr static Layout from_size_align_unchecked(usize size, usize align) {
        return Layout(size, align);
    }
    template <class T>
    constexpr static Layout new_() {
        return Layout(sizeof(T), alignof(T));
    }
    // `n` elements of `T`, or an error when the byte size overflows the limit.
    template <class T>
    constexpr static Result<Layout, LayoutError> array(usize n) {
        return array_of(sizeof(T), alignof(T), n);
    }
    constexpr static Result<Layout, LayoutError> array_of(usize elem_size, usize align, usize n) {
        if (elem_size != 0 && n > (static_cast<usize>(ISIZE_MAX) - (align - 1)) / elem_size)
            return Err(LayoutError{});
        return Ok(Layout(elem_size * n, align));
    }

    constexpr usize size() const { return size_; }
    constexpr usize align() const { return align_; }
    // The alignment as an address: the well-aligned dangling pointer of an empty block.
    void* dangling() const { return reinterpret_cast<void*>(align_); }

    constexpr usize padding_needed_for(usize align) const {
        usize rounded = (size_ + align - 1) & ~(align - 1);
        return rounded - size_;
    }
    constexpr Layout pad_to_align() const {
        return Layout(size_ + padding_needed_for(align_), align_);
    }
    constexpr bool operator==(const Layout&) const = default;

private:
    constexpr Layout(usize size, usize align) : size_(size), align_(align) {}
    usize size_;
    usize align_;
};

}  // namespace zelk::core::alloc::layout

namespace zelk::core::alloc {
using layout::Layout;
using layout::LayoutError;

// The allocator returned no memory.
struct AllocError {
    static constexpr Str DISPLAY = "memory allocation failed";
    static constexpr Str DEBUG = "AllocError";
    constexpr bool operator==(const AllocError&) const = default;
};
ZELK_EXPORT fmt::Result fmt_display(const AllocError& e, fmt::Formatter& f);
ZELK_EXPORT fmt::Result fmt_debug(const AllocError& e, fmt::Formatter& f);
}  // namespace zelk::core::alloc
