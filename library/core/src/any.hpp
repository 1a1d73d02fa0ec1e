// Run-time type identity without RTTI: a 128-bit identifier per type, and the
// operation table of a dynamically typed value (`dyn Any`).
#pragma once

#include "core/src/dyn.hpp"
#include "core/src/prelude.hpp"

namespace zelk::core::any {

struct TypeId {
    u128 t;
    constexpr bool operator==(const TypeId&) const = default;
};

namespace detail {
// FNV-1a over the compiler's spelling of the type. The same type gets the same
// identifier in the library and in every program that includes this header.
template <class T>
consteval TypeId type_id_of() {
    const char* name = __PRETTY_FUNCTION__;
    u128 h = (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
    const u128 prime = (static_cast<u128>(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;
    for (usize i = 0; name[i] != 0; ++i) {
        h ^= static_cast<u8>(name[i]);
        h *= prime;
    }
    return TypeId{h};
}
}  // namespace detail

template <class T>
inline constexpr TypeId TYPE_ID = detail::type_id_of<T>();

// The table of `dyn Any`: the common header, then the type's identifier.
struct AnyVTable {
    dyn::Header header;
    TypeId (*type_id)(const void* self);
};

template <class T>
inline constexpr AnyVTable ANY_VTABLE_FOR{dyn::header_for<T>(),
                                          [](const void*) { return TYPE_ID<T>; }};

using AnyRef = dyn::Ref<AnyVTable>;

template <class T>
inline bool is(AnyRef r) {
    return r.vtable->type_id(r.data) == TYPE_ID<T>;
}
template <class T>
inline T* downcast(AnyRef r) {
    return is<T>(r) ? static_cast<T*>(r.data) : nullptr;
}

}  // namespace zelk::core::any
