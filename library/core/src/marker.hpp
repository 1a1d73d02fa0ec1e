// Marker properties of types that the containers and algorithms rely on.
#pragma once

#include <concepts>
#include <type_traits>

#include "core/src/option.hpp"
#include "core/src/result.hpp"

namespace zelk::core::marker {

// Types whose bytes may simply be moved to another address (by realloc or
// memmove) instead of move-constructing and destroying. Trivially copyable
// types are; a class opts in with `using zelk_trivially_relocatable = Self;`
// when it holds no pointer into itself (the library's containers do). Naming
// the class itself keeps a derived class from inheriting the claim.
template <class T>
concept DeclaresTriviallyRelocatable =
    ::std::same_as<typename T::zelk_trivially_relocatable, ::std::remove_cv_t<T>>;
template <class T>
struct IsTriviallyRelocatable
    : ::std::bool_constant<::std::is_trivially_copyable_v<T> || DeclaresTriviallyRelocatable<T>> {};
template <class T>
struct IsTriviallyRelocatable<option::Option<T>> : IsTriviallyRelocatable<T> {};
template <class T, class E>
struct IsTriviallyRelocatable<result::Result<T, E>>
    : ::std::bool_constant<IsTriviallyRelocatable<T>::value && IsTriviallyRelocatable<E>::value> {};

template <class T>
inline constexpr bool IS_TRIVIALLY_RELOCATABLE = IsTriviallyRelocatable<T>::value;

}  // namespace zelk::core::marker
