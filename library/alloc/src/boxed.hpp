// Owned heap values: `Box<T>` for a known type and `DynBox<VT>` for a value
// known only through its operation table.
#pragma once

#include <new>
#include <utility>

#include "alloc/src/alloc.hpp"
#include "alloc/src/raw_vec/mod.hpp"
#include "core/src/dyn.hpp"
#include "core/src/ptr.hpp"

namespace zelk::alloc::boxed {

using core::alloc::Layout;

// A block for one boxed value. Size 0 gives the alignment as a dangling,
// well-aligned pointer without calling the allocator.
ZELK_EXPORT void* box_new_uninit(Layout layout);

// Frees a block when it goes out of scope: declared before the drop of the
// value inside, it also frees the block when that drop panics.
struct FreeOnExit {
    void* block;
    Layout layout;
    ~FreeOnExit() { alloc::Global::deallocate(static_cast<u8*>(block), layout); }
};

template <class T>
class Box {
public:
    using zelk_trivially_relocatable = Box;
    static Box new_(T value) {
        void* p = box_new_uninit(Layout::new_<T>());
        return Box(::new (p) T(::std::move(value)));
    }
    // Takes ownership of a value made by `into_raw`.
    static Box from_raw(T* p) { return Box(p); }

    Box(Box&& o) : ptr_(::std::exchange(o.ptr_, nullptr)) {}
    Box& operator=(Box&& o) {
        if (this != &o) {
            drop();
            ptr_ = ::std::exchange(o.ptr_, nullptr);
        }
        return *this;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() noexcept(::std::is_nothrow_destructible_v<T>) { drop(); }

    T* into_raw() && { return ::std::exchange(ptr_, nullptr); }
    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }
    T* get() const { return ptr_; }

private:
    explicit Box(T* p) : ptr_(p) {}
    // The box is empty before the value's drop runs, which may panic.
    void drop() {
        T* p = ::std::exchange(ptr_, nullptr);
        if (p == nullptr) return;
        FreeOnExit block{p, Layout::new_<T>()};
        p->~T();
    }
    T* ptr_;
};

// A boxed slice (`Box<[T]>`): exactly `len` elements in a block of exactly
// that size, pointer first, then length.
template <class T>
class Box<T[]> {
public:
    using zelk_trivially_relocatable = Box;
    static constexpr Layout ELEM = raw_vec::ELEM_LAYOUT<T>;

    Box() : ptr_(reinterpret_cast<T*>(ELEM.align())), len_(0) {}
    // Takes ownership of `len` live elements in a block of exactly `len`
    // elements allocated through `Global` (or dangling when that is 0 bytes).
    static Box from_raw_parts(T* ptr, usize len) { return Box(ptr, len); }

    Box(Box&& o) : ptr_(o.ptr_), len_(::std::exchange(o.len_, 0)) {
        o.ptr_ = reinterpret_cast<T*>(ELEM.align());
    }
    Box& operator=(Box&& o) {
        if (this != &o) {
            drop();
            ptr_ = ::std::exchange(o.ptr_, reinterpret_cast<T*>(ELEM.align()));
            len_ = ::std::exchange(o.len_, 0);
        }
        return *this;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() noexcept(::std::is_nothrow_destructible_v<T>) { drop(); }

    usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    T* data() const { return ptr_; }
    T* begin() const { return ptr_; }
    T* end() const { return ptr_ + len_; }
    T& operator[](usize i) const { return ptr_[i]; }
    Slice<T> as_slice() const { return {ptr_, len_}; }
    // Gives up the elements and their block to the caller.
    Slice<T> into_raw() && {
        Slice<T> s{ptr_, len_};
        ptr_ = reinterpret_cast<T*>(ELEM.align());
        len_ = 0;
        return s;
    }

private:
    Box(T* p, usize n) : ptr_(p), len_(n) {}
    // Empty before the elements' drops run, which may panic.
    void drop() {
        T* p = ::std::exchange(ptr_, reinterpret_cast<T*>(ELEM.align()));
        usize n = ::std::exchange(len_, 0);
        FreeOnExit block{p, Layout::from_size_align_unchecked(n * ELEM.size(), ELEM.align())};
        core::ptr::drop_in_place(p, n);
    }
    T* ptr_;
    usize len_;
};

// A boxed string (`Box<str>`): UTF-8 text in a block of exactly its length.
template <>
class Box<Str> {
public:
    using zelk_trivially_relocatable = Box;

    Box() = default;
    // Takes ownership of `len` bytes of UTF-8 in a block of exactly `len` bytes.
    static Box from_raw_parts(u8* ptr, usize len) { return Box(ptr, len); }

    Box(Box&& o) : ptr_(::std::exchange(o.ptr_, dangling())), len_(::std::exchange(o.len_, 0)) {}
    Box& operator=(Box&& o) {
        if (this != &o) {
            drop();
            ptr_ = ::std::exchange(o.ptr_, dangling());
            len_ = ::std::exchange(o.len_, 0);
        }
        return *this;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() { drop(); }

    Str as_str() const { return Str(ptr_, len_); }
    usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    const u8* data() const { return ptr_; }
    // Gives up the bytes and their block to the caller.
    Slice<u8> into_raw() && {
        Slice<u8> s{ptr_, len_};
        ptr_ = dangling();
        len_ = 0;
        return s;
    }

private:
    static u8* dangling() { return reinterpret_cast<u8*>(usize{1}); }
    Box(u8* p, usize n) : ptr_(p), len_(n) {}
    void drop() {
        alloc::Global::deallocate(ptr_, Layout::from_size_align_unchecked(len_, 1));
        len_ = 0;
    }
    u8* ptr_ = dangling();
    usize len_ = 0;
};

// A boxed value of a type known only by its table (`Box<dyn I>`): dropping it
// runs the table's destructor and frees size/align bytes.
template <core::dyn::Table VT>
class DynBox {
public:
    using zelk_trivially_relocatable = DynBox;
    DynBox() = default;
    DynBox(void* data, const VT* vtable) : data_(data), vtable_(vtable) {}

    template <class T>
    static DynBox new_(T value, const VT* vtable) {
        void* p = box_new_uninit(Layout::new_<T>());
        ::new (p) T(::std::move(value));
        return DynBox(p, vtable);
    }

    DynBox(DynBox&& o)
        : data_(::std::exchange(o.data_, nullptr)), vtable_(::std::exchange(o.vtable_, nullptr)) {}
    DynBox& operator=(DynBox&& o) {
        if (this != &o) {
            drop();
            data_ = ::std::exchange(o.data_, nullptr);
            vtable_ = ::std::exchange(o.vtable_, nullptr);
        }
        return *this;
    }
    DynBox(const DynBox&) = delete;
    DynBox& operator=(const DynBox&) = delete;
    // The value's drop, known only through its table, may panic.
    ~DynBox() noexcept(false) { drop(); }

    core::dyn::Ref<VT> as_ref() const { return {data_, vtable_}; }
    bool is_null() const { return vtable_ == nullptr; }
    // Gives up ownership; the caller frees the value through its table.
    core::dyn::Ref<VT> into_raw() && {
        core::dyn::Ref<VT> r{data_, vtable_};
        data_ = nullptr;
        vtable_ = nullptr;
        return r;
    }

private:
    // The box is empty before the value's drop runs.
    void drop() {
        const VT* vt = ::std::exchange(vtable_, nullptr);
        void* data = ::std::exchange(data_, nullptr);
        if (vt == nullptr) return;
        const core::dyn::Header& h = vt->header;
        FreeOnExit block{data, Layout::from_size_align_unchecked(h.size, h.align)};
        if (h.drop_in_place != nullptr) h.drop_in_place(data);
    }
    void* data_ = nullptr;
    const VT* vtable_ = nullptr;
};

// A box formats as the value it holds.
template <class T>
requires core::fmt::rt::Implements<core::fmt::rt::Trait::Debug, T> core::fmt::Result fmt_debug(
    const Box<T>& b, core::fmt::Formatter& f) {
    return core::fmt::rt::fn_for<core::fmt::rt::Trait::Debug, T>()(b.get(), f);
}
template <class T>
requires core::fmt::rt::Implements<core::fmt::rt::Trait::Display, T> core::fmt::Result fmt_display(
    const Box<T>& b, core::fmt::Formatter& f) {
    return core::fmt::rt::fn_for<core::fmt::rt::Trait::Display, T>()(b.get(), f);
}
template <class T>
requires core::fmt::rt::Implements<core::fmt::rt::Trait::Debug, T> core::fmt::Result fmt_debug(
    const Box<T[]>& b, core::fmt::Formatter& f) {
    return core::fmt::fmt_debug(Slice<const T>{b.data(), b.len()}, f);
}
}  // namespace zelk::alloc::boxed
