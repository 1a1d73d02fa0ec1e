// The error of the fallible reservations of growable buffers and strings.
#pragma once

#include "core/src/alloc/layout.hpp"
#include "core/src/fmt/mod.hpp"
#include "core/src/prelude.hpp"

namespace zelk::alloc::collections {

// A pair (align, size): align 0 means the computed capacity overflowed the
// layout limit, any other align an allocation failure for (size, align).
class TryReserveError {
public:
    enum class Kind : u8 { CapacityOverflow, AllocError };

    // Display writes HEAD, then the reason of the kind, with two plain writes.
    static constexpr Str HEAD = "memory allocation failed";
    static constexpr Str CAPACITY_OVERFLOW_REASON =
        " because the computed capacity exceeded the collection's maximum";
    static constexpr Str ALLOC_ERROR_REASON = " because the memory allocator returned an error";
    // The two whole sentences, for callers that need them in one piece.
    static constexpr Str CAPACITY_OVERFLOW_TEXT =
        "memory allocation failed because the computed capacity exceeded the collection's "
        "maximum";
    static constexpr Str ALLOC_ERROR_TEXT =
        "memory allocation failed because the memory allocator returned an error";

    static constexpr TryReserveError capacity_overflow() { return TryReserveError(0, 0); }
    static constexpr TryReserveError alloc_error(core::alloc::Layout layout) {
        return TryReserveError(layout.align(), layout.size());
    }

    constexpr Kind kind() const { return align_ == 0 ? Kind::CapacityOverflow : Kind::AllocError; }
    constexpr bool is_capacity_overflow() const { return align_ == 0; }
    // The failed request; meaningful only for an allocation failure.
    constexpr core::alloc::Layout layout() const {
        return core::alloc::Layout::from_size_align_unchecked(size_, align_);
    }
    constexpr Str reason() const {
        return align_ == 0 ? CAPACITY_OVERFLOW_REASON : ALLOC_ERROR_REASON;
    }
    constexpr Str text() const { return align_ == 0 ? CAPACITY_OVERFLOW_TEXT : ALLOC_ERROR_TEXT; }

    constexpr bool operator==(const TryReserveError&) const = default;

private:
    constexpr TryReserveError(usize align, usize size) : align_(align), size_(size) {}
    usize align_;
    usize size_;
};

// HEAD, then the reason of the kind.
inline core::fmt::Result fmt_display(const TryReserveError& e, core::fmt::Formatter& f) {
    core::fmt::Result r = f.write_str(TryReserveError::HEAD);
    if (r.is_err()) return r;
    return f.write_str(e.reason());
}

}  // namespace zelk::alloc::collections
