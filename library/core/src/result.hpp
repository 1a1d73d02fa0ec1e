// `Result<T, E>`: a value or an error. Unwrapping the wrong side panics at the
// caller's location.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/panicking.hpp"

namespace zelk::core::result {

template <class T>
struct OkValue {
    T value;
};
template <class E>
struct ErrValue {
    E value;
};

template <class T>
constexpr OkValue<::std::decay_t<T>> Ok(T&& v) {
    return {::std::forward<T>(v)};
}
template <class E>
constexpr ErrValue<::std::decay_t<E>> Err(E&& e) {
    return {::std::forward<E>(e)};
}

// `Result<void, E>` stands for a result without a success value.
struct Unit {};
// "()".
ZELK_EXPORT fmt::Result fmt_debug(const Unit& u, fmt::Formatter& f);
inline constexpr OkValue<Unit> Ok() { return {Unit{}}; }

namespace detail {

// The storage of a Result, trivial to copy and drop when `TRIVIAL` (a base
// class, as for Option: no constrained special members).
template <class V, class E, bool TRIVIAL>
struct ResultStorage {
    // A trivial copy copies both sides' bytes: the storage is zeroed first,
    // so that the smaller side leaves no uninitialised bytes behind.
    constexpr ResultStorage() : blank_() {}
    constexpr void destroy() {}

    bool ok_;
    union {
        V value_;
        E error_;
        unsigned char blank_[sizeof(V) > sizeof(E) ? sizeof(V) : sizeof(E)];
    };
};

template <class V, class E>
struct ResultStorage<V, E, false> {
    constexpr ResultStorage() {}
    constexpr ResultStorage(const ResultStorage& o) : ok_(o.ok_) {
        if (ok_)
            ::new (&value_) V(o.value_);
        else
            ::new (&error_) E(o.error_);
    }
    constexpr ResultStorage(ResultStorage&& o) : ok_(o.ok_) {
        if (ok_)
            ::new (&value_) V(::std::move(o.value_));
        else
            ::new (&error_) E(::std::move(o.error_));
    }
    ResultStorage& operator=(const ResultStorage&) = delete;
    constexpr ~ResultStorage() noexcept(
        ::std::is_nothrow_destructible_v<V>&& ::std::is_nothrow_destructible_v<E>) {
        destroy();
    }
    constexpr void destroy() {
        if (ok_)
            value_.~V();
        else
            error_.~E();
    }

    bool ok_;
    union {
        V value_;
        E error_;
    };
};

// Plain sides that fit a register make the Result trivial to copy and drop,
// so that calls pass and return it in registers.
template <class V, class E>
inline constexpr bool RESULT_IN_REGISTERS =
    sizeof(V) <= 8 && sizeof(E) <= 8 &&
    ::std::is_trivially_copy_constructible_v<V>&& ::std::is_trivially_move_constructible_v<V>&& ::
        std::is_trivially_destructible_v<V>&& ::std::is_trivially_copy_constructible_v<E>&& ::std::
            is_trivially_move_constructible_v<E>&& ::std::is_trivially_destructible_v<E>;

}  // namespace detail

template <class T, class E>
class Result
    : detail::ResultStorage<
          ::std::conditional_t<::std::is_void_v<T>, Unit, T>, E,
          detail::RESULT_IN_REGISTERS<::std::conditional_t<::std::is_void_v<T>, Unit, T>, E>> {
    using V = ::std::conditional_t<::std::is_void_v<T>, Unit, T>;
    using Storage = detail::ResultStorage<V, E, detail::RESULT_IN_REGISTERS<V, E>>;
    using Storage::destroy;
    using Storage::error_;
    using Storage::ok_;
    using Storage::value_;

public:
    template <class U>
    requires ::std::is_constructible_v<V, U&&>
    constexpr Result(OkValue<U>&& ok) {
        ::new (&value_) V(::std::move(ok.value));
        ok_ = true;
    }
    template <class U>
    requires ::std::is_constructible_v<E, U&&>
    constexpr Result(ErrValue<U>&& err) {
        ::new (&error_) E(::std::move(err.value));
        ok_ = false;
    }
    constexpr Result(const Result&) = default;
    constexpr Result(Result&&) = default;
    Result& operator=(Result o) {
        destroy();
        ok_ = o.ok_;
        if (ok_)
            ::new (&value_) V(::std::move(o.value_));
        else
            ::new (&error_) E(::std::move(o.error_));
        return *this;
    }
    constexpr ~Result() = default;

    constexpr bool is_ok() const { return ok_; }
    constexpr bool is_err() const { return !ok_; }

    constexpr V unwrap(SourceLocation loc = SourceLocation::current()) && {
        if (!ok_)
            unwrap_failed("called `Result::unwrap()` on an `Err` value", fmt::DebugRef::of(error_),
                          panic::Location(loc));
        return ::std::move(value_);
    }
    constexpr V expect(Str msg, SourceLocation loc = SourceLocation::current()) && {
        if (!ok_) unwrap_failed(msg, fmt::DebugRef::of(error_), panic::Location(loc));
        return ::std::move(value_);
    }
    constexpr E unwrap_err(SourceLocation loc = SourceLocation::current()) && {
        if (ok_)
            unwrap_failed("called `Result::unwrap_err()` on an `Ok` value",
                          fmt::DebugRef::of(value_), panic::Location(loc));
        return ::std::move(error_);
    }
    constexpr Option<V> ok() && {
        if (!ok_) return None;
        return Option<V>(::std::move(value_));
    }
    constexpr Option<E> err() && {
        if (ok_) return None;
        return Option<E>(::std::move(error_));
    }

    // Unchecked access for callers that tested the side.
    constexpr V& value() { return value_; }
    constexpr const V& value() const { return value_; }
    constexpr E& error() { return error_; }
    constexpr const E& error() const { return error_; }
};

}  // namespace zelk::core::result

namespace zelk {
using core::result::Err;
using core::result::Ok;
using core::result::Result;
}  // namespace zelk
