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

namespace detail {

// The storage of an Option, trivial to copy and drop when `TRIVIAL`. A base
// class rather than constrained special members: compilers before clang 16
// pick neither a constrained destructor nor a trivial constrained copy.
template <class T, bool TRIVIAL>
struct OptionStorage {
    // A trivial copy of nothing still copies the value's bytes: they are
    // zeroed, so that no uninitialised read is copied along.
    constexpr OptionStorage() : some_(false), blank_() {}
    constexpr void reset() { some_ = false; }

    bool some_;
    union {
        T value_;
        unsigned char blank_[sizeof(T)];
    };
};

template <class T>
struct OptionStorage<T, false> {
    constexpr OptionStorage() : some_(false) {}
    constexpr OptionStorage(const OptionStorage& o) : some_(o.some_) {
        if (some_) ::new (&value_) T(o.value_);
    }
    constexpr OptionStorage(OptionStorage&& o) : some_(o.some_) {
        if (some_) ::new (&value_) T(::std::move(o.value_));
    }
    OptionStorage& operator=(const OptionStorage&) = delete;
    // The value's drop may panic: the Option is empty by then, so that
    // nothing drops it again.
    constexpr ~OptionStorage() noexcept(::std::is_nothrow_destructible_v<T>) { reset(); }
    constexpr void reset() {
        if (some_) {
            some_ = false;
            value_.~T();
        }
    }

    bool some_;
    union {
        T value_;
    };
};

}  // namespace detail

template <class T>
class Option
    : detail::OptionStorage<
          T, sizeof(T) <= 8 &&
                 ::std::is_trivially_copy_constructible_v<T>&& ::std::
                     is_trivially_move_constructible_v<T>&& ::std::is_trivially_destructible_v<T>> {
    // A plain value that fits a register makes the whole Option trivial to
    // copy and drop, so that calls pass and return it in registers.
    using Storage = detail::OptionStorage<
        T, sizeof(T) <= 8 &&
               ::std::is_trivially_copy_constructible_v<T>&& ::std::
                   is_trivially_move_constructible_v<T>&& ::std::is_trivially_destructible_v<T>>;
    using Storage::reset;
    using Storage::some_;
    using Storage::value_;

public:
    constexpr Option() = default;
    constexpr Option(NoneType) {}
    constexpr Option(const T& v) {
        ::new (&value_) T(v);
        some_ = true;
    }
    constexpr Option(T&& v) {
        ::new (&value_) T(::std::move(v));
        some_ = true;
    }
    constexpr Option(const Option&) = default;
    constexpr Option(Option&&) = default;
    constexpr Option& operator=(Option o) {
        reset();
        if (o.some_) {
            ::new (&value_) T(::std::move(o.value_));
            some_ = true;
        }
        return *this;
    }
    constexpr ~Option() = default;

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
