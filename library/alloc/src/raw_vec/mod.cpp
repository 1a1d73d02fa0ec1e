/*
 * Allocates, grows, shrinks and frees an untyped buffer whose element layout arrives with each
 * call. The growth functions settle on a capacity, then finish_grow obtains the memory, either by
 * growing the block as bytes or by moving elements through relocate. Fallible operations return
 * their error, while the others pass it to handle_error, which does not return. A cap_ of 0 means
 * ptr_ is not a block, so it is tested before ptr_ is resized or freed. The old block's layout is
 * recomputed from cap_, so a buffer must get the same elem every time.
 */
#include "alloc/src/raw_vec/mod.hpp"

namespace zelk::alloc::raw_vec {

using alloc::Global;

void capacity_overflow() { core::panicking::panic("capacity overflow"); }

void handle_error(TryReserveError error) {
    if (error.is_capacity_overflow()) capacity_overflow();
    alloc::handle_alloc_error(error.layout());
}

void reserve_::do_reserve_and_handle(RawVecInner& slf, usize len, usize additional, Layout elem,
                                     RelocateFn relocate) {
    auto r = slf.grow_amortized(len, additional, elem, relocate);
    if (r.is_err()) handle_error(r.error());
}

Result<RawVecInner, TryReserveError> RawVecInner::try_allocate_in(usize capacity, AllocInit init,
                                                                  Layout elem) {
    // cap_ stays 0 here even if a capacity was requested for zero-size elements; capacity()
    // reports those as unbounded anyway.
    if (elem.size() == 0 || capacity == 0) return Ok(new_in(elem.align()));
    auto layout = Layout::array_of(elem.size(), elem.align(), capacity);
    if (layout.is_err()) return Err(TryReserveError::capacity_overflow());
    Layout l = layout.value();
    auto p = init == AllocInit::Zeroed ? Global::allocate_zeroed(l) : Global::allocate(l);
    if (p.is_err()) return Err(TryReserveError::alloc_error(l));
    return Ok(RawVecInner(capacity, p.value()));
}

RawVecInner RawVecInner::with_capacity(usize capacity, AllocInit init, Layout elem) {
    auto r = try_allocate_in(capacity, init, elem);
    if (r.is_err()) handle_error(r.error());
    return r.value();
}

void RawVecInner::grow_one(Layout elem, RelocateFn relocate) {
    // The buffer is full, so cap_ stands in for the length. With 4-byte elements, 0 grows to 4 and
    // 4 to 8.
    auto r = grow_amortized(cap_, 1, elem, relocate);
    if (r.is_err()) handle_error(r.error());
}

// Takes the largest of twice the capacity, the required count and the minimum. With four 4-byte
// elements filling a capacity of 4, one more gives 8 and ten more give 14.
RawVecInner::Fallible RawVecInner::grow_amortized(usize len, usize additional, Layout elem,
                                                  RelocateFn relocate) {
    // A zero-size element's capacity is already unbounded, so asking for more
    // means the count itself overflowed.
    if (elem.size() == 0) return Err(TryReserveError::capacity_overflow());
    usize required;
    if (__builtin_add_overflow(len, additional, &required))
        return Err(TryReserveError::capacity_overflow());
    // The capacity of a non-empty layout is below 2^63, so doubling cannot wrap.
    usize cap = cap_ * 2 > required ? cap_ * 2 : required;
    usize min = min_non_zero_cap(elem.size());
    if (cap < min) cap = min;
    return finish_grow(cap, len, elem, relocate);
}

// Leaves no spare room: neither doubling nor the minimum applies, so a run of small requests can
// reallocate each time.
RawVecInner::Fallible RawVecInner::grow_exact(usize len, usize additional, Layout elem,
                                              RelocateFn relocate) {
    if (elem.size() == 0) return Err(TryReserveError::capacity_overflow());
    usize cap;
    if (__builtin_add_overflow(len, additional, &cap))
        return Err(TryReserveError::capacity_overflow());
    return finish_grow(cap, len, elem, relocate);
}

void RawVecInner::reserve_exact(usize len, usize additional, Layout elem, RelocateFn relocate) {
    auto r = try_reserve_exact(len, additional, elem, relocate);
    if (r.is_err()) handle_error(r.error());
}

RawVecInner::Fallible RawVecInner::finish_grow(usize new_cap, usize len, Layout elem,
                                               RelocateFn relocate) {
    auto layout = Layout::array_of(elem.size(), elem.align(), new_cap);
    if (layout.is_err()) return Err(TryReserveError::capacity_overflow());
    Layout new_layout = layout.value();
    Global::Ptr p = Err(core::alloc::AllocError{});
    // ptr_ holds no block yet, so there is nothing to grow, move or free.
    if (cap_ == 0) {
        p = Global::allocate(new_layout);
    } else {
        Layout old = Layout::from_size_align_unchecked(cap_ * elem.size(), elem.align());
        if (relocate == nullptr) {
            p = Global::grow(ptr_, old, new_layout);
        } else {
            // These elements cannot move as bytes. The new block must exist before relocate runs,
            // and the old one is freed only once its slots are dead.
            p = Global::allocate(new_layout);
            if (p.is_ok()) {
                relocate(p.value(), ptr_, len);
                Global::deallocate(ptr_, old);
            }
        }
    }
    // On failure the old block stays as it was.
    if (p.is_err()) return Err(TryReserveError::alloc_error(new_layout));
    ptr_ = p.value();
    cap_ = new_cap;
    return Ok();
}

// len must not exceed cap, since relocate writes len elements into the smaller block. A target at
// or above cap_ succeeds without doing anything.
RawVecInner::Fallible RawVecInner::shrink(usize cap, usize len, Layout elem, RelocateFn relocate) {
    if (elem.size() == 0 || cap_ == 0 || cap >= cap_) return Ok();
    Layout old = Layout::from_size_align_unchecked(cap_ * elem.size(), elem.align());
    Layout new_layout = Layout::from_size_align_unchecked(cap * elem.size(), elem.align());
    Global::Ptr p = Err(core::alloc::AllocError{});
    // At capacity 0 there are no elements to move, so even types with a relocate function go this
    // way.
    if (relocate == nullptr || cap == 0) {
        p = Global::shrink(ptr_, old, new_layout);
    } else {
        p = Global::allocate(new_layout);
        if (p.is_ok()) {
            relocate(p.value(), ptr_, len);
            Global::deallocate(ptr_, old);
        }
    }
    // Neither field has changed yet, so after a failure the buffer still describes its old block.
    if (p.is_err()) return Err(TryReserveError::alloc_error(new_layout));
    ptr_ = p.value();
    cap_ = cap;
    return Ok();
}

void RawVecInner::shrink_to_fit(usize cap, usize len, Layout elem, RelocateFn relocate) {
    auto r = shrink(cap, len, elem, relocate);
    if (r.is_err()) handle_error(r.error());
}

// Leaves cap_ and ptr_ as they were, so the owner must overwrite or discard them afterwards; a
// second call would free the same block again.
void RawVecInner::deallocate(Layout elem) {
    if (elem.size() == 0 || cap_ == 0) return;
    Global::deallocate(ptr_, Layout::from_size_align_unchecked(cap_ * elem.size(), elem.align()));
}

}  // namespace zelk::alloc::raw_vec
