// The error interface of the language (`&dyn Error`): Debug and Display, then
// the underlying error (`source`) and its older name (`cause`). A reference
// whose data pointer is null stands for "none".
#pragma once

#include "core/src/dyn.hpp"
#include "core/src/fmt/mod.hpp"

namespace zelk::core::error {

struct ErrorVTable;
// Laid out as `dyn::Ref`; its own type because the table refers back to it.
struct DynError {
    void* data = nullptr;
    const ErrorVTable* vtable = nullptr;
};

struct ErrorVTable {
    dyn::Header header;
    fmt::Result (*fmt_debug)(const void*, fmt::Formatter&);
    fmt::Result (*fmt_display)(const void*, fmt::Formatter&);
    DynError (*source)(const void*);
    DynError (*cause)(const void*);
};

// A C++ type is an error object when it is Debug and Display; `source` is
// optional (none when absent).
template <class T>
struct ErrorTable {
    static DynError source_of(const void* p) {
        if constexpr (requires(const T& v) { v.source(); }) {
            return static_cast<const T*>(p)->source();
        } else {
            (void)p;
            return DynError{};
        }
    }
    static constexpr ErrorVTable VALUE{
        dyn::header_for<T>(), &fmt::rt::call<fmt::rt::Trait::Debug, T>,
        &fmt::rt::call<fmt::rt::Trait::Display, T>, &source_of, &source_of};
};

template <class T>
DynError dyn_error(const T& v) {
    return DynError{const_cast<T*>(&v), &ErrorTable<T>::VALUE};
}

}  // namespace zelk::core::error
