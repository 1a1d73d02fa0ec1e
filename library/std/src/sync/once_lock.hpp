// A value written once, by whichever thread initialises it first, and read by
// every thread after the once-word is seen complete (acquire).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.hpp"
#include "core/src/result.hpp"
#include "std/src/sync/once.hpp"

namespace zelk::std::sync::once_lock {

template <class R>
struct ResultError;
template <class T, class E>
struct ResultError<Result<T, E>> {
    using type = E;
};

namespace detail {

// The once and the value's storage. Static locks of trivially destructible
// values need no run-time teardown; a base class rather than a constrained
// destructor, which compilers before clang 16 cannot pick.
template <class T, bool TRIVIAL>
struct OnceLockStorage {
    constexpr OnceLockStorage() {}

    Once once_;
    union {
        T value_;
    };
};

template <class T>
struct OnceLockStorage<T, false> {
    constexpr OnceLockStorage() {}
    // Emptied before the drop, which may panic: nothing is dropped twice.
    ~OnceLockStorage() noexcept(::std::is_nothrow_destructible_v<T>) {
        if (!once_.is_completed()) return;
        once_.inner.reset_incomplete();
        value_.~T();
    }

    Once once_;
    union {
        T value_;
    };
};

}  // namespace detail

template <class T>
class OnceLock : detail::OnceLockStorage<T, ::std::is_trivially_destructible_v<T>> {
    using Storage = detail::OnceLockStorage<T, ::std::is_trivially_destructible_v<T>>;
    using Storage::once_;
    using Storage::value_;

public:
    constexpr OnceLock() {}
    OnceLock(const OnceLock&) = delete;
    OnceLock& operator=(const OnceLock&) = delete;

    // The value, or null while uninitialised.
    T* get() { return once_.is_completed() ? &value_ : nullptr; }
    const T* get() const { return once_.is_completed() ? &value_ : nullptr; }

    template <class F>
    T& get_or_init(F&& f) {
        if (!once_.is_completed())
            once_.call_once_force([&](OnceState&) { ::new (&value_) T(::std::forward<F>(f)()); });
        return value_;
    }
    // `f` returns a result; an error is handed back and leaves the lock
    // poisoned (through the once's state), so the next attempt runs again.
    template <class F>
    auto get_or_try_init(F&& f) -> Result<T*, typename ResultError<decltype(f())>::type> {
        using E = typename ResultError<decltype(f())>::type;
        if (once_.is_completed()) return Ok(&value_);
        Option<E> failed;
        once_.call_once_force([&](OnceState& s) {
            auto r = ::std::forward<F>(f)();
            if (r.is_ok()) {
                ::new (&value_) T(::std::move(r.value()));
            } else {
                failed = Option<E>(::std::move(r.error()));
                s.poison();
            }
        });
        if (failed.is_some()) return Err(::std::move(*failed));
        return Ok(&value_);
    }
    // Stores `v` unless a value is there; then `v` comes back as the error.
    Result<void, T> set(T v) {
        bool stored = false;
        if (!once_.is_completed())
            once_.call_once_force([&](OnceState&) {
                ::new (&value_) T(::std::move(v));
                stored = true;
            });
        if (stored) return Ok();
        return Err(::std::move(v));
    }
    // Takes the value out; exclusive access, so no synchronisation.
    Option<T> take() {
        if (!once_.is_completed()) return None;
        Option<T> out(::std::move(value_));
        once_.inner.reset_incomplete();
        value_.~T();
        return out;
    }
    void wait() { once_.wait_force(); }
};

// OnceLock(<value>), or OnceLock(<uninit>) before a value is stored.
template <class T>
core::fmt::Result fmt_debug(const OnceLock<T>& l, core::fmt::Formatter& f) {
    auto d = f.debug_tuple("OnceLock");
    if (const T* v = l.get())
        d.field(*v);
    else
        d.field(core::fmt::format_args<"<uninit>">());
    return d.finish();
}

}  // namespace zelk::std::sync::once_lock

namespace zelk::std::sync {
using once_lock::OnceLock;
}  // namespace zelk::std::sync
