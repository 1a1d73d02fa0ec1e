// The growable buffer under `Vec` and `String`: a capacity and a pointer,
// grown by a fixed amortised policy. The element count belongs to the owner.
//
// `RawVecInner` is the non-generic core: the element layout is a parameter, so
// one exported copy of each operation serves every element type (and compiled
// code, which passes its own layouts). `RawVec<T>` is the typed face.
#pragma once

#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/alloc.hpp"
#include "alloc/src/collections/mod.hpp"
#include "core/src/marker.hpp"
#include "core/src/option.hpp"
#include "core/src/result.hpp"

namespace zelk::alloc::raw_vec {

using collections::TryReserveError;
using core::alloc::Layout;

using core::marker::DeclaresTriviallyRelocatable;
using core::marker::IS_TRIVIALLY_RELOCATABLE;
using core::marker::IsTriviallyRelocatable;

// An empty class that can be relocated by its bytes holds no data: buffers of
// it never allocate, like the zero-size elements of compiled code.
template <class T>
inline constexpr bool IS_ZERO_SIZED = (::std::is_empty_v<T> && IS_TRIVIALLY_RELOCATABLE<T>);

// The layout one element occupies in a buffer.
template <class T>
inline constexpr Layout ELEM_LAYOUT =
    Layout::from_size_align_unchecked(IS_ZERO_SIZED<T> ? 0 : sizeof(T), alignof(T));

// Moves `count` elements from `src` to the dead slots at `dst`, front first
// (so `dst` may overlap `src` from below), leaving the source slots dead.
// Null for types that move by their bytes.
using RelocateFn = void (*)(u8* dst, u8* src, usize count);

template <class T>
void relocate_elements(u8* dst, u8* src, usize count) {
    T* d = reinterpret_cast<T*>(dst);
    T* s = reinterpret_cast<T*>(src);
    for (usize i = 0; i < count; ++i) {
        ::new (static_cast<void*>(d + i)) T(::std::move(s[i]));
        s[i].~T();
    }
}

template <class T>
inline constexpr RelocateFn RELOCATE =
    IS_TRIVIALLY_RELOCATABLE<T> ? nullptr : &relocate_elements<T>;

// The first non-zero capacity: small elements start with room for a few.
constexpr usize min_non_zero_cap(usize elem_size) {
    if (elem_size == 1) return 8;
    if (elem_size <= 1024) return 4;
    return 1;
}

enum class AllocInit : u8 { Uninitialized, Zeroed };

// Panics "capacity overflow" at the library's own location.
[[noreturn]] ZELK_EXPORT ZELK_COLD void capacity_overflow();
// Capacity overflow panics; an allocation failure takes the out-of-memory path.
[[noreturn]] ZELK_EXPORT ZELK_COLD void handle_error(TryReserveError error);

class RawVecInner;

namespace reserve_ {
// The out-of-line slow path of `reserve`: grow or report the error.
ZELK_EXPORT ZELK_COLD void do_reserve_and_handle(RawVecInner& slf, usize len, usize additional,
                                                 Layout elem, RelocateFn relocate);
}  // namespace reserve_

class RawVecInner {
public:
    using Fallible = Result<void, TryReserveError>;

    static RawVecInner new_in(usize align) { return RawVecInner(0, reinterpret_cast<u8*>(align)); }
    ZELK_EXPORT static Result<RawVecInner, TryReserveError> try_allocate_in(usize capacity,
                                                                            AllocInit init,
                                                                            Layout elem);
    ZELK_EXPORT static RawVecInner with_capacity(usize capacity, AllocInit init, Layout elem);
    // Adopts a block of `cap` elements allocated through `Global` (0 for none).
    static RawVecInner from_raw_parts(u8* ptr, usize cap) { return RawVecInner(cap, ptr); }

    // Zero-size elements never need memory: their capacity is unbounded.
    usize capacity(usize elem_size) const { return elem_size == 0 ? ~usize{0} : cap_; }
    u8* ptr() const { return ptr_; }

    bool needs_to_grow(usize len, usize additional, Layout elem) const {
        return additional > capacity(elem.size()) - len;
    }
    void reserve(usize len, usize additional, Layout elem, RelocateFn relocate) {
        if (needs_to_grow(len, additional, elem)) [[unlikely]]
            reserve_::do_reserve_and_handle(*this, len, additional, elem, relocate);
    }
    Fallible try_reserve(usize len, usize additional, Layout elem, RelocateFn relocate) {
        if (needs_to_grow(len, additional, elem))
            return grow_amortized(len, additional, elem, relocate);
        return Ok();
    }
    ZELK_EXPORT void reserve_exact(usize len, usize additional, Layout elem, RelocateFn relocate);
    Fallible try_reserve_exact(usize len, usize additional, Layout elem, RelocateFn relocate) {
        if (needs_to_grow(len, additional, elem))
            return grow_exact(len, additional, elem, relocate);
        return Ok();
    }

    // Push into a full buffer: new capacity max(2 × capacity, minimum).
    ZELK_EXPORT void grow_one(Layout elem, RelocateFn relocate);
    ZELK_EXPORT Fallible grow_amortized(usize len, usize additional, Layout elem,
                                        RelocateFn relocate);
    ZELK_EXPORT Fallible grow_exact(usize len, usize additional, Layout elem, RelocateFn relocate);
    // Shrinks to `cap` (not above the current capacity) holding `len` elements;
    // a capacity of 0 frees the block.
    ZELK_EXPORT Fallible shrink(usize cap, usize len, Layout elem, RelocateFn relocate);
    ZELK_EXPORT void shrink_to_fit(usize cap, usize len, Layout elem, RelocateFn relocate);
    ZELK_EXPORT void deallocate(Layout elem);
    // Whether there is a block to free: tested inline, so that dropping a
    // moved-from or empty buffer costs no call and the buffer can live in
    // registers.
    bool owns_block(Layout elem) const { return elem.size() != 0 && cap_ != 0; }

    // Gives up the block without freeing it (it now belongs to the caller).
    void forget(usize align) {
        cap_ = 0;
        ptr_ = reinterpret_cast<u8*>(align);
    }

private:
    RawVecInner(usize cap, u8* ptr) : cap_(cap), ptr_(ptr) {}
    Fallible finish_grow(usize new_cap, usize len, Layout elem, RelocateFn relocate);

    usize cap_;  // in elements; always 0 for zero-size elements
    u8* ptr_;    // the alignment itself while no memory is owned
};

template <class T>
class RawVec {
public:
    using zelk_trivially_relocatable = RawVec;
    static constexpr Layout ELEM = ELEM_LAYOUT<T>;

    RawVec() : inner_(RawVecInner::new_in(alignof(T))) {}
    static RawVec with_capacity(usize capacity) {
        return RawVec(RawVecInner::with_capacity(capacity, AllocInit::Uninitialized, ELEM));
    }
    static RawVec with_capacity_zeroed(usize capacity) {
        return RawVec(RawVecInner::with_capacity(capacity, AllocInit::Zeroed, ELEM));
    }
    static Result<RawVec, TryReserveError> try_with_capacity(usize capacity) {
        auto r = RawVecInner::try_allocate_in(capacity, AllocInit::Uninitialized, ELEM);
        if (r.is_err()) return Err(r.error());
        return Ok(RawVec(r.value()));
    }
    // Adopts a block of `capacity` elements allocated through `Global`.
    static RawVec from_raw_parts(T* ptr, usize capacity) {
        return RawVec(RawVecInner::from_raw_parts(reinterpret_cast<u8*>(ptr),
                                                  ELEM.size() == 0 ? 0 : capacity));
    }

    RawVec(RawVec&& o) : inner_(o.inner_) { o.inner_.forget(alignof(T)); }
    RawVec& operator=(RawVec&& o) {
        if (this != &o) {
            inner_.deallocate(ELEM);
            inner_ = o.inner_;
            o.inner_.forget(alignof(T));
        }
        return *this;
    }
    RawVec(const RawVec&) = delete;
    RawVec& operator=(const RawVec&) = delete;
    ~RawVec() {
        if (inner_.owns_block(ELEM)) inner_.deallocate(ELEM);
    }

    T* ptr() const { return reinterpret_cast<T*>(inner_.ptr()); }
    usize capacity() const { return inner_.capacity(ELEM.size()); }

    void grow_one() { inner_.grow_one(ELEM, RELOCATE<T>); }
    void reserve(usize len, usize additional) {
        inner_.reserve(len, additional, ELEM, RELOCATE<T>);
    }
    RawVecInner::Fallible try_reserve(usize len, usize additional) {
        return inner_.try_reserve(len, additional, ELEM, RELOCATE<T>);
    }
    void reserve_exact(usize len, usize additional) {
        if (inner_.needs_to_grow(len, additional, ELEM))
            inner_.reserve_exact(len, additional, ELEM, RELOCATE<T>);
    }
    RawVecInner::Fallible try_reserve_exact(usize len, usize additional) {
        return inner_.try_reserve_exact(len, additional, ELEM, RELOCATE<T>);
    }
    void shrink_to_fit(usize cap, usize len) { inner_.shrink_to_fit(cap, len, ELEM, RELOCATE<T>); }
    // Hands the block to the caller, leaving this buffer empty.
    T* release() {
        T* p = ptr();
        inner_.forget(alignof(T));
        return p;
    }
    void swap(RawVec& o) { ::std::swap(inner_, o.inner_); }

private:
    explicit RawVec(RawVecInner inner) : inner_(inner) {}
    RawVecInner inner_;
};

}  // namespace zelk::alloc::raw_vec
