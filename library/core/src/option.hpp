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
    static constexpr bool TRIVIAL_COPY = ::std::is_trivially_copy_constructible_v<T>;
    static constexpr bool TRIVIAL_MOVE = ::std::is_trivially_move_constructible_v<T>;
    static constexpr bool TRIVIAL_DROP = ::std::is_trivially_destructible_v<T>;
    static constexpr bool ZEROED_NONE =
        (TRIVIAL_COPY || TRIVIAL_MOVE) && ::std::is_nothrow_default_constructible_v<T>;

public:
    // A trivially copied nothing still copies the value's bytes: give them a
    // value, so that no uninitialised read is copied along.
    constexpr Option() requires ZEROED_NONE : some_(false), value_() {}
    constexpr Option(NoneType) requires ZEROED_NONE : some_(false), value_() {}
    constexpr Option() : some_(false) {}
    constexpr Option(NoneType) : some_(false) {}
    constexpr Option(const T& v) : some_(true) { ::new (&value_) T(v); }
    constexpr Option(T&& v) : some_(true) { ::new (&value_) T(::std::move(v)); }
    // Trivial when T is, so that an Option of a plain value is passed and
    // returned in registers instead of through memory.
    constexpr Option(const Option&) requires TRIVIAL_COPY = default;
    constexpr Option(Option&&) requires TRIVIAL_MOVE = default;
    constexpr ~Option() requires TRIVIAL_DROP = default;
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
    constexpr ~Option() { reset(); }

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
