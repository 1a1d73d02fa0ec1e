// Thread configuration for spawning: a name and a stack size.
#pragma once

#include "alloc/src/string.hpp"
#include "std/src/thread/join_handle.hpp"
#include "std/src/thread/scope.hpp"

namespace zelk::std::thread::builder {

class Builder {
public:
    Builder() = default;
    // Replaces any earlier name.
    Builder&& name(Str n) && {
        name_ = ::zelk::alloc::string::String::from(n);
        has_name_ = true;
        return ::std::move(*this);
    }
    // Raised to the platform's minimum when smaller.
    Builder&& stack_size(usize size) && {
        stack_size_ = size;
        return ::std::move(*this);
    }

    // The OS error when the thread cannot be created.
    template <class F, class T = ::std::invoke_result_t<F&>>
    ::zelk::core::result::Result<JoinHandle<T>, io::error::Error> spawn(
        F f, SourceLocation loc = SourceLocation::current()) && {
        auto r = lifecycle::spawn_unchecked(name_str(), stack_size_, ::std::move(f), nullptr, loc);
        if (r.is_err()) return Err(::std::move(r.error()));
        return Ok(JoinHandle<T>(::std::move(r.value())));
    }
    template <class F, class T = ::std::invoke_result_t<F&>>
    ::zelk::core::result::Result<ScopedJoinHandle<T>, io::error::Error> spawn_scoped(
        Scope& scope, F f, SourceLocation loc = SourceLocation::current()) && {
        auto r =
            lifecycle::spawn_unchecked(name_str(), stack_size_, ::std::move(f), &scope.data(), loc);
        if (r.is_err()) return Err(::std::move(r.error()));
        return Ok(ScopedJoinHandle<T>(::std::move(r.value())));
    }

private:
    // Null for none; points into the builder, which outlives the call.
    const Str* name_str() {
        if (!has_name_) return nullptr;
        name_view_ = name_.as_str();
        return &name_view_;
    }
    Str name_view_;
    ::zelk::alloc::string::String name_;
    bool has_name_ = false;
    usize stack_size_ = 0;  // 0: the default
};

}  // namespace zelk::std::thread::builder

namespace zelk::std::thread {
using builder::Builder;
}
