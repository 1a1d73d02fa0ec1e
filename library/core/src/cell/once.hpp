// A single-threaded cell written at most once. No word, no locking: it must
// not be shared between threads.
#pragma once

#include <type_traits>
#include <utility>

#include "core/src/fmt/builders.hpp"
#include "core/src/option.hpp"
#include "core/src/result.hpp"

namespace zelk::core::cell::once {

[[noreturn]] ZELK_EXPORT ZELK_COLD void panic_reentrant_init();

template <class T>
class OnceCell {
    template <class F>
    using ErrorOf =
        ::std::remove_cvref_t<decltype(::std::declval<::std::invoke_result_t<F>&>().error())>;

public:
    constexpr OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    T* get() { return inner_.is_some() ? &*inner_ : nullptr; }
    const T* get() const { return inner_.is_some() ? &*inner_ : nullptr; }

    // Stores `v` unless the cell is full; then `v` comes back as the error.
    Result<void, T> set(T v) {
        if (inner_.is_some()) return Err(::std::move(v));
        inner_ = Option<T>(::std::move(v));
        return Ok();
    }
    template <class F>
    T& get_or_init(F&& f) {
        if (inner_.is_some()) return *inner_;
        return *try_init([&]() -> Result<T, result::Unit> {
                    return Ok(::std::forward<F>(f)());
                }).value();
    }
    template <class F>
    auto get_or_try_init(F&& f) -> Result<T*, ErrorOf<F>> {
        if (inner_.is_some()) return Ok(&*inner_);
        return try_init(::std::forward<F>(f));
    }
    Option<T> take() { return inner_.take(); }

private:
    template <class F>
    Result<T*, ErrorOf<F>> try_init(F&& f) {
        auto r = ::std::forward<F>(f)();
        if (r.is_err()) return Err(::std::move(r.error()));
        if (inner_.is_some()) {
            // `f` filled this cell itself: keep its value, drop ours, then panic.
            { [[maybe_unused]] T discard(::std::move(r.value())); }
            panic_reentrant_init();
        }
        inner_ = Option<T>(::std::move(r.value()));
        return Ok(&*inner_);
    }
    Option<T> inner_;
};

// OnceCell(<value>), or OnceCell(<uninit>) while empty.
template <class T>
fmt::Result fmt_debug(const OnceCell<T>& c, fmt::Formatter& f) {
    auto d = f.debug_tuple("OnceCell");
    if (const T* v = c.get())
        d.field(*v);
    else
        d.field(fmt::format_args<"<uninit>">());
    return d.finish();
}

}  // namespace zelk::core::cell::once

namespace zelk::core::cell {
using once::OnceCell;
}
