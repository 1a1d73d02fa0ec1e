// Owned heap values: `Box<T>` for a known type and `DynBox<VT>` for a value
// known only through its operation table.
#pragma once

#include <new>
#include <utility>

#include "alloc/src/alloc.hpp"
#include "core/src/dyn.hpp"

namespace zelk::alloc::boxed {

using core::alloc::Layout;

// A block for one boxed value. Size 0 gives the alignment as a dangling,
// well-aligned pointer without calling the allocator.
ZELK_EXPORT void* box_new_uninit(Layout layout);

template <class T>
class Box {
public:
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
    ~Box() { drop(); }

    T* into_raw() && { return ::std::exchange(ptr_, nullptr); }
    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }
    T* get() const { return ptr_; }

private:
    explicit Box(T* p) : ptr_(p) {}
    void drop() {
        if (ptr_ == nullptr) return;
        ptr_->~T();
        alloc::Global::deallocate(reinterpret_cast<u8*>(ptr_), Layout::new_<T>());
        ptr_ = nullptr;
    }
    T* ptr_;
};

// A boxed value of a type known only by its table (`Box<dyn I>`): dropping it
// runs the table's destructor and frees size/align bytes.
template <core::dyn::Table VT>
class DynBox {
public:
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
    ~DynBox() { drop(); }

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
    void drop() {
        if (vtable_ == nullptr) return;
        const core::dyn::Header& h = vtable_->header;
        if (h.drop_in_place != nullptr) h.drop_in_place(data_);
        if (h.size != 0)
            alloc::Global::deallocate(static_cast<u8*>(data_),
                                      Layout::from_size_align_unchecked(h.size, h.align));
        vtable_ = nullptr;
    }
    void* data_ = nullptr;
    const VT* vtable_ = nullptr;
};

}  // namespace zelk::alloc::boxed
