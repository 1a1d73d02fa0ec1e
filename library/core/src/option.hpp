// `Option<T>`: a value or nothing. Unwrapping nothing panics at the caller's
// location.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/panicking.hpp"

namespace zelk::core::option {

struct NoneType {
    explicit constexpr NoneType(int) {}
};
inline constexpr NoneType None{0};

template <class T>
class Option {
    // A plain value that fits a register makes the whole Option trivial to
    // copy and drop, so that calls pass and return it in registers.
    static constexpr bool IN_REGISTERS =
        sizeof(T) <= 8 && ::std::is_trivially_copy_constructible_v<T> &&
        ::std::is_trivially_move_constructible_v<T> && ::std::is_trivially_destructible_v<T>;

public:
    // A trivial copy of nothing still copies the value's bytes: they are
    // zeroed, so that no uninitialised read is copied along.
    constexpr Option() requires IN_REGISTERS : some_(false), blank_() {}
    constexpr Option(NoneType) requires IN_REGISTERS : some_(false), blank_() {}
    constexpr Option() : some_(false) {}
    constexpr Option(NoneType) : some_(false) {}
    constexpr Option(const T& v) : some_(true) { ::new (&value_) T(v); }
    constexpr Option(T&& v) : some_(true) { ::new (&value_) T(::std::move(v)); }
    constexpr Option(const Option&) requires IN_REGISTERS = default;
    constexpr Option(Option&&) requires IN_REGISTERS = default;
    constexpr ~Option() requires IN_REGISTERS = default;
    constexpr Option(const Option& o) : some_(o.some_) {
        if (some_) ::new (&value_) T(o.value_);
    }
    constexpr Option(Option&& o) : some_(o.some_) {
        if (some_) ::new (&value_) T(::std::move(o.value_));
    }
    constexpr Option& operator=(Option o) {
        reset();
        if (o.some_) {
            ::new (&value_) T(::std::move(o.value_));
            some_ = true;
        }
        return *this;
    }
    // A value whose drop may panic lets the panic through.
    constexpr ~Option() noexcept(::std::is_nothrow_destructible_v<T>) { reset(); }

    constexpr bool is_some() const { return some_; }
    constexpr bool is_none() const { return !some_; }
    constexpr explicit operator bool() const { return some_; }

    constexpr T& unwrap(SourceLocation loc = SourceLocation::current()) & {
        if (!some_) unwrap_failed(panic::Location(loc));
        return value_;
    }
    constexpr const T& unwrap(SourceLocation loc = SourceLocation::current()) const& {
        if (!some_) unwrap_failed(panic::Location(loc));
        return value_;
    }
    constexpr T unwrap(SourceLocation loc = SourceLocation::current()) && {
        if (!some_) unwrap_failed(panic::Location(loc));
        return take_value();
    }
    constexpr T expect(Str msg, SourceLocation loc = SourceLocation::current()) && {
        if (!some_) expect_failed(msg, panic::Location(loc));
        return take_value();
    }
    constexpr T unwrap_or(T fallback) && { return some_ ? take_value() : ::std::move(fallback); }

    // Moves the value out, leaving nothing behind.
    constexpr Option take() {
        if (!some_) return Option();
        Option out(take_value());
        return out;
    }

    // Unchecked access for callers that tested `is_some()`.
    constexpr T& operator*() { return value_; }
    constexpr const T& operator*() const { return value_; }
    constexpr T* operator->() { return &value_; }
    constexpr const T* operator->() const { return &value_; }

private:
    constexpr T take_value() {
        T v(::std::move(value_));
        reset();
        return v;
    }
    constexpr void reset() {
        if (some_) {
            value_.~T();
            some_ = false;
        }
    }

    bool some_;
    union {
        T value_;
        unsigned char blank_[sizeof(T)];
    };
};

template <class T>
constexpr Option<::std::decay_t<T>> Some(T&& v) {
    return Option<::std::decay_t<T>>(::std::forward<T>(v));
}

}  // namespace zelk::core::option

namespace zelk {
using core::option::None;
using core::option::Option;
using core::option::Some;
}  // namespace zelk
