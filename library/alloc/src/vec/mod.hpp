// `Vec<T>`: a contiguous growable array (capacity, pointer, length). Elements
// are constructed and destroyed exactly once; growth follows `RawVec`'s policy.
// Types that cannot move by their bytes are moved element by element.
#pragma once

#include <concepts>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "alloc/src/boxed.hpp"
#include "alloc/src/raw_vec/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/panic/location.hpp"
#include "core/src/ptr.hpp"
#include "core/src/result.hpp"

namespace zelk::alloc::vec {

using collections::TryReserveError;

// The index checks' panics, each with the caller's location.
namespace insert_ {
[[noreturn]] ZELK_EXPORT ZELK_COLD void assert_failed(usize index, usize len,
                                                      const core::panic::Location& loc);
}
namespace remove_ {
[[noreturn]] ZELK_EXPORT ZELK_COLD void assert_failed(usize index, usize len,
                                                      const core::panic::Location& loc);
}
namespace swap_remove_ {
[[noreturn]] ZELK_EXPORT ZELK_COLD void assert_failed(usize index, usize len,
                                                      const core::panic::Location& loc);
}
namespace split_off_ {
[[noreturn]] ZELK_EXPORT ZELK_COLD void assert_failed(usize at, usize len,
                                                      const core::panic::Location& loc);
}
// "index out of bounds: the len is {} but the index is {}".
[[noreturn]] ZELK_EXPORT ZELK_COLD void index_out_of_bounds(usize index, usize len,
                                                            const core::panic::Location& loc);

// A range [start, end) that does not fit a length of `len`: the first of
// "range start index {} out of range for slice of length {}", "range end
// index {} out of range for slice of length {}", "slice index starts at {}
// but ends at {}" that applies.
[[noreturn]] ZELK_EXPORT ZELK_COLD void range_fail(usize start, usize end, usize len,
                                                   const core::panic::Location& loc);

template <class T>
class Vec {
    static constexpr bool RELOCATABLE = raw_vec::IS_TRIVIALLY_RELOCATABLE<T>;
    static constexpr usize ELEM_SIZE = raw_vec::ELEM_LAYOUT<T>.size();

public:
    using zelk_trivially_relocatable = Vec;
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    Vec() = default;
    static Vec new_() { return Vec(); }
    static Vec with_capacity(usize capacity) {
        return Vec(raw_vec::RawVec<T>::with_capacity(capacity), 0);
    }
    static Result<Vec, TryReserveError> try_with_capacity(usize capacity) {
        auto r = raw_vec::RawVec<T>::try_with_capacity(capacity);
        if (r.is_err()) return Err(r.error());
        return Ok(Vec(::std::move(r.value()), 0));
    }
    // Adopts `len` live elements in a block of `capacity` elements from `Global`.
    static Vec from_raw_parts(T* ptr, usize len, usize capacity) {
        return Vec(raw_vec::RawVec<T>::from_raw_parts(ptr, capacity), len);
    }
    // A copy of the elements with exactly their count as capacity.
    static Vec from_slice(const T* src, usize n) requires ::std::copy_constructible<T> {
        Vec v = with_capacity(n);
        v.extend_from_slice(src, n);
        return v;
    }
    static Vec from_slice(Slice<const T> s) requires ::std::copy_constructible<T> {
        return from_slice(s.ptr, s.len);
    }
    // The bytes of a text, with exactly its length as capacity.
    static Vec from(Str s) requires ::std::same_as<T, u8> { return from_slice(s.bytes(), s.len); }
    Vec(::std::initializer_list<T> items) requires ::std::copy_constructible<T>
        : Vec(with_capacity(items.size())) {
        extend_from_slice(items.begin(), items.size());
    }
    // Boxed slices come back without copying.
    explicit Vec(boxed::Box<T[]>&& b) : Vec() {
        Slice<T> s = ::std::move(b).into_raw();
        buf_ = raw_vec::RawVec<T>::from_raw_parts(s.ptr, s.len);
        len_ = s.len;
    }

    // Clone: a fresh buffer of exactly the length.
    Vec(const Vec& o) requires ::std::copy_constructible<T> : Vec(with_capacity(o.len_)) {
        extend_from_slice(o.as_ptr(), o.len_);
    }
    // `clone_from`: reuses this buffer when its capacity suffices.
    Vec& operator=(const Vec& o) requires ::std::copy_constructible<T> {
        if (this == &o) return *this;
        if constexpr (::std::is_copy_assignable_v<T>) {
            truncate(o.len_);
            T* p = as_mut_ptr();
            for (usize i = 0; i < len_; ++i) p[i] = o.as_ptr()[i];
        } else {
            clear();
        }
        extend_from_slice(o.as_ptr() + len_, o.len_ - len_);
        return *this;
    }
    Vec(Vec&& o) : buf_(::std::move(o.buf_)), len_(::std::exchange(o.len_, 0)) {}
    Vec& operator=(Vec&& o) {
        if (this != &o) {
            clear();
            buf_ = ::std::move(o.buf_);
            len_ = ::std::exchange(o.len_, 0);
        }
        return *this;
    }
    // Empty before the elements' drops run, which may panic; the buffer is
    // freed either way.
    ~Vec() noexcept(::std::is_nothrow_destructible_v<T>) {
        core::ptr::drop_in_place(as_mut_ptr(), ::std::exchange(len_, 0));
    }

    usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    usize capacity() const { return buf_.capacity(); }
    const T* as_ptr() const { return buf_.ptr(); }
    T* as_mut_ptr() { return buf_.ptr(); }
    T* data() { return buf_.ptr(); }
    const T* data() const { return buf_.ptr(); }
    Slice<T> as_slice() { return {buf_.ptr(), len_}; }
    Slice<const T> as_slice() const { return {buf_.ptr(), len_}; }
    T* begin() { return buf_.ptr(); }
    T* end() { return buf_.ptr() + len_; }
    const T* begin() const { return buf_.ptr(); }
    const T* end() const { return buf_.ptr() + len_; }
    // The uninitialised room after the elements.
    Slice<T> spare_capacity_mut() { return {buf_.ptr() + len_, capacity() - len_}; }
    // The caller has initialised (or will not drop) the elements up to `n`.
    void set_len(usize n) { len_ = n; }

    // Checked access; operator[] cannot take the caller's location, `index` can.
    T& operator[](usize i) {
        if (i >= len_) [[unlikely]]
            index_out_of_bounds(i, len_, SourceLocation::current());
        return buf_.ptr()[i];
    }
    const T& operator[](usize i) const {
        if (i >= len_) [[unlikely]]
            index_out_of_bounds(i, len_, SourceLocation::current());
        return buf_.ptr()[i];
    }
    T& index(usize i, SourceLocation loc = SourceLocation::current()) {
        if (i >= len_) [[unlikely]]
            index_out_of_bounds(i, len_, core::panic::Location(loc));
        return buf_.ptr()[i];
    }
    // Null when out of range.
    T* get(usize i) { return i < len_ ? buf_.ptr() + i : nullptr; }
    const T* get(usize i) const { return i < len_ ? buf_.ptr() + i : nullptr; }
    T* last() { return len_ != 0 ? buf_.ptr() + len_ - 1 : nullptr; }

    // Taken by value, so pushing a copy of one of this vector's own elements
    // is safe even when the buffer moves.
    void push(T value) {
        if (len_ == buf_.capacity()) [[unlikely]]
            buf_.grow_one();
        ::new (static_cast<void*>(buf_.ptr() + len_)) T(::std::move(value));
        ++len_;
    }
    Option<T> pop() {
        if (len_ == 0) return None;
        --len_;
        T* p = buf_.ptr() + len_;
        Option<T> out(::std::move(*p));
        p->~T();
        return out;
    }
    void insert(usize index, T value, SourceLocation loc = SourceLocation::current()) {
        usize len = len_;
        if (index > len) [[unlikely]]
            insert_::assert_failed(index, len, core::panic::Location(loc));
        if (len == buf_.capacity()) buf_.grow_one();
        T* p = buf_.ptr();
        shift_up(p, index, len);
        ::new (static_cast<void*>(p + index)) T(::std::move(value));
        len_ = len + 1;
    }
    T remove(usize index, SourceLocation loc = SourceLocation::current()) {
        usize len = len_;
        if (index >= len) [[unlikely]]
            remove_::assert_failed(index, len, core::panic::Location(loc));
        T* p = buf_.ptr();
        T out(::std::move(p[index]));
        p[index].~T();
        shift_down(p, index, len);
        len_ = len - 1;
        return out;
    }
    // Removes the element at `index`, moving the last one into its place.
    T swap_remove(usize index, SourceLocation loc = SourceLocation::current()) {
        usize len = len_;
        if (index >= len) [[unlikely]]
            swap_remove_::assert_failed(index, len, core::panic::Location(loc));
        T* p = buf_.ptr();
        T out(::std::move(p[index]));
        p[index].~T();
        if (index != len - 1) relocate(p + index, p + len - 1, 1);
        len_ = len - 1;
        return out;
    }
    // Drops the elements from `n` on, in order; nothing when `n` >= len.
    void truncate(usize n) {
        if (n >= len_) return;
        usize old = len_;
        len_ = n;
        destroy(buf_.ptr() + n, old - n);
    }
    void clear() { truncate(0); }

    void extend_from_slice(const T* src, usize n) requires ::std::copy_constructible<T> {
        if (n > capacity() - len_) {
            // The source may be this vector's own elements, which move on growth.
            auto at = reinterpret_cast<usize>(src);
            auto lo = reinterpret_cast<usize>(buf_.ptr());
            bool own = at >= lo && at < lo + len_ * sizeof(T);
            buf_.reserve(len_, n);
            if (own) src = buf_.ptr() + (at - lo) / sizeof(T);
        }
        T* dst = buf_.ptr() + len_;
        if constexpr (::std::is_trivially_copyable_v<T>) {
            if (n != 0) __builtin_memcpy(static_cast<void*>(dst), src, n * ELEM_SIZE);
            len_ += n;
        } else {
            for (usize i = 0; i < n; ++i) {
                ::new (static_cast<void*>(dst + i)) T(src[i]);
                ++len_;
            }
        }
    }
    void extend_from_slice(Slice<const T> s) requires ::std::copy_constructible<T> {
        extend_from_slice(s.ptr, s.len);
    }
    // Moves every element of `other` to the end of this vector.
    void append(Vec& other) {
        if (&other == this || other.len_ == 0) return;
        buf_.reserve(len_, other.len_);
        relocate(buf_.ptr() + len_, other.buf_.ptr(), other.len_);
        len_ += other.len_;
        other.len_ = 0;
    }
    // The elements from `at` on move to a new vector of exactly their count;
    // splitting at 0 hands over the whole buffer.
    Vec split_off(usize at, SourceLocation loc = SourceLocation::current()) {
        if (at > len_) [[unlikely]]
            split_off_::assert_failed(at, len_, core::panic::Location(loc));
        if (at == 0) {
            Vec rest = with_capacity(capacity());
            buf_.swap(rest.buf_);
            ::std::swap(len_, rest.len_);
            return rest;
        }
        usize n = len_ - at;
        Vec other = with_capacity(n);
        relocate(other.buf_.ptr(), buf_.ptr() + at, n);
        len_ = at;
        other.len_ = n;
        return other;
    }
    void resize(usize n, T value) requires ::std::copy_constructible<T> {
        if (n <= len_) {
            truncate(n);
            return;
        }
        buf_.reserve(len_, n - len_);
        T* p = buf_.ptr();
        while (len_ + 1 < n) {
            ::new (static_cast<void*>(p + len_)) T(value);
            ++len_;
        }
        ::new (static_cast<void*>(p + len_)) T(::std::move(value));
        ++len_;
    }

    // Appends every element of an iterator range. The range must not point
    // into this vector (growth would move it); use `extend_from_slice` for that.
    template <class It, class End>
    void extend(It first, End last) {
        if constexpr (requires { last - first; }) {
            auto n = last - first;
            if (n > 0) buf_.reserve(len_, static_cast<usize>(n));
        }
        for (; first != last; ++first) push(T(*first));
    }

    // Keeps the elements for which `keep` is true, in order, dropping the rest.
    template <class F>
    void retain(F&& keep) {
        usize len = len_;
        len_ = 0;  // a predicate that unwinds leaks the elements rather than dropping them twice
        T* p = buf_.ptr();
        usize w = 0;
        for (usize r = 0; r < len; ++r) {
            if (keep(static_cast<const T&>(p[r]))) {
                if (w != r) relocate(p + w, p + r, 1);
                ++w;
            } else {
                p[r].~T();
            }
        }
        len_ = w;
    }

    // Removes [start, end): its elements are handed out by the drain, and the
    // ones not taken are dropped when it ends.
    class Drain {
    public:
        Drain(Drain&& o)
            : vec_(::std::exchange(o.vec_, nullptr)),
              cur_(o.cur_),
              end_(o.end_),
              tail_start_(o.tail_start_),
              tail_len_(o.tail_len_) {}
        Drain(const Drain&) = delete;
        Drain& operator=(const Drain&) = delete;
        Drain& operator=(Drain&&) = delete;
        // The tail moves back even when the drop of an element not taken panics.
        ~Drain() noexcept(::std::is_nothrow_destructible_v<T>) {
            if (vec_ == nullptr) return;
            struct MoveTail {
                Drain* d;
                ~MoveTail() { d->move_tail(); }
            } tail{this};
            T* rest = ::std::exchange(cur_, end_);
            destroy(rest, static_cast<usize>(end_ - rest));
        }
        Option<T> next() {
            if (cur_ == end_) return None;
            Option<T> out(::std::move(*cur_));
            cur_->~T();
            ++cur_;
            return out;
        }
        Option<T> next_back() {
            if (cur_ == end_) return None;
            --end_;
            Option<T> out(::std::move(*end_));
            end_->~T();
            return out;
        }
        usize len() const { return static_cast<usize>(end_ - cur_); }
        // The elements not yet taken.
        Slice<T> as_slice() const { return {cur_, len()}; }

    private:
        friend class Vec;
        Drain(Vec* v, usize start, usize end)
            : vec_(v),
              cur_(v->buf_.ptr() + start),
              end_(v->buf_.ptr() + end),
              tail_start_(end),
              tail_len_(v->len_ - end) {
            v->len_ = start;
        }
        void move_tail() {
            T* p = vec_->buf_.ptr();
            usize at = vec_->len_;
            if (tail_len_ != 0 && at != tail_start_) {
                if constexpr (RELOCATABLE) {
                    __builtin_memmove(static_cast<void*>(p + at),
                                      static_cast<void*>(p + tail_start_), tail_len_ * ELEM_SIZE);
                } else {
                    // Moving down, front first: no slot is overwritten before it is read.
                    raw_vec::relocate_elements<T>(reinterpret_cast<u8*>(p + at),
                                                  reinterpret_cast<u8*>(p + tail_start_),
                                                  tail_len_);
                }
            }
            vec_->len_ = at + tail_len_;
        }
        Vec* vec_;
        T* cur_;
        T* end_;
        usize tail_start_, tail_len_;
    };
    Drain drain(usize start, usize end, SourceLocation loc = SourceLocation::current()) {
        if (start > end || end > len_) [[unlikely]]
            range_fail(start, end, len_, core::panic::Location(loc));
        return Drain(this, start, end);
    }

    void reserve(usize additional) { buf_.reserve(len_, additional); }
    void reserve_exact(usize additional) { buf_.reserve_exact(len_, additional); }
    Result<void, TryReserveError> try_reserve(usize additional) {
        return buf_.try_reserve(len_, additional);
    }
    Result<void, TryReserveError> try_reserve_exact(usize additional) {
        return buf_.try_reserve_exact(len_, additional);
    }
    void shrink_to_fit() {
        if (capacity() > len_) buf_.shrink_to_fit(len_, len_);
    }
    void shrink_to(usize min_capacity) {
        if (capacity() > min_capacity)
            buf_.shrink_to_fit(len_ > min_capacity ? len_ : min_capacity, len_);
    }
    // Shrinks to the length and hands the block to a boxed slice.
    boxed::Box<T[]> into_boxed_slice() && {
        shrink_to_fit();
        usize n = ::std::exchange(len_, 0);
        return boxed::Box<T[]>::from_raw_parts(buf_.release(), n);
    }

private:
    Vec(raw_vec::RawVec<T>&& buf, usize len) : buf_(::std::move(buf)), len_(len) {}

    static void destroy(T* p, usize n) { core::ptr::drop_in_place(p, n); }
    // Moves `n` elements from `src` to the dead slots at `dst` (no overlap).
    static void relocate(T* dst, T* src, usize n) {
        if constexpr (RELOCATABLE) {
            if (n != 0)
                __builtin_memcpy(static_cast<void*>(dst), static_cast<void*>(src), n * ELEM_SIZE);
        } else {
            raw_vec::relocate_elements<T>(reinterpret_cast<u8*>(dst), reinterpret_cast<u8*>(src),
                                          n);
        }
    }
    // Opens a dead slot at `index` by moving [index, len) up one place.
    static void shift_up(T* p, usize index, usize len) {
        if constexpr (RELOCATABLE) {
            if (index < len)
                __builtin_memmove(static_cast<void*>(p + index + 1), static_cast<void*>(p + index),
                                  (len - index) * ELEM_SIZE);
        } else {
            for (usize i = len; i > index; --i) {
                ::new (static_cast<void*>(p + i)) T(::std::move(p[i - 1]));
                p[i - 1].~T();
            }
        }
    }
    // Closes the dead slot at `index` by moving (index, len) down one place.
    static void shift_down(T* p, usize index, usize len) {
        if constexpr (RELOCATABLE) {
            if (index + 1 < len)
                __builtin_memmove(static_cast<void*>(p + index), static_cast<void*>(p + index + 1),
                                  (len - index - 1) * ELEM_SIZE);
        } else {
            for (usize i = index; i + 1 < len; ++i) {
                ::new (static_cast<void*>(p + i)) T(::std::move(p[i + 1]));
                p[i + 1].~T();
            }
        }
    }

    raw_vec::RawVec<T> buf_;
    usize len_ = 0;
};

template <class T>
requires ::std::equality_comparable<T>
bool operator==(const Vec<T>& a, const Vec<T>& b) {
    if (a.len() != b.len()) return false;
    for (usize i = 0; i < a.len(); ++i)
        if (!(a.as_ptr()[i] == b.as_ptr()[i])) return false;
    return true;
}

// The elements as a list: "[1, 2, 3]".
template <class T>
requires core::fmt::rt::Implements<core::fmt::rt::Trait::Debug, T> core::fmt::Result fmt_debug(
    const Vec<T>& v, core::fmt::Formatter& f) {
    return core::fmt::fmt_debug(v.as_slice(), f);
}
}  // namespace zelk::alloc::vec

namespace zelk {
using alloc::vec::Vec;
}  // namespace zelk
