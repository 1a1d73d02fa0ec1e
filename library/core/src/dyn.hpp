// Dynamically typed references: a data pointer plus a pointer to an operation
// table. Every table starts with the same three words (drop, size, align) and
// then lists its interface's operations in their fixed order, so that compiled
// code and the library agree on the layout without C++ virtual functions.
#pragma once

#include <concepts>
#include <new>
#include <type_traits>

#include "core/src/prelude.hpp"

namespace zelk::core::dyn {

using DropFn = void (*)(void*);

// The common prefix of every operation table.
struct Header {
    DropFn drop_in_place;  // null when the type needs no destructor
    usize size;
    usize align;
};

template <class T>
constexpr DropFn drop_fn() {
    if constexpr (::std::is_trivially_destructible_v<T>) {
        return nullptr;
    } else {
        return [](void* p) { static_cast<T*>(p)->~T(); };
    }
}

// The header of `T`'s table; interface tables are built as
// `{header_for<T>(), op1, op2, ...}`.
template <class T>
constexpr Header header_for() {
    return Header{drop_fn<T>(), sizeof(T), alignof(T)};
}

// Every interface table is a standard-layout struct whose first member is
// `Header header;`, followed by its operations.
template <class VT>
concept Table = ::std::is_standard_layout_v<VT> && requires(const VT& vt) {
    { vt.header } -> ::std::convertible_to<const Header&>;
};

// A borrowed dynamically typed reference (`&dyn I` / `&mut dyn I`).
template <Table VT>
struct Ref {
    void* data = nullptr;
    const VT* vtable = nullptr;

    const Header& header() const { return vtable->header; }
};

// Runs the value's destructor through its table without freeing its memory.
template <Table VT>
inline void drop_in_place(Ref<VT> r) {
    if (r.vtable->header.drop_in_place != nullptr) r.vtable->header.drop_in_place(r.data);
}

}  // namespace zelk::core::dyn
