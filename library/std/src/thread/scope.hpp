// Scoped threads for C++ callers: `scope(f)` runs `f(Scope&)`, whose spawned
// threads may borrow from the caller; it returns only after all of them
// ended. Join handles of a scope must not outlive the call of `f`.
#pragma once

#include "std/src/thread/current.hpp"
#include "std/src/thread/functions.hpp"
#include "std/src/thread/join_handle.hpp"
#include "std/src/thread/scoped.hpp"

namespace zelk::std::thread {

namespace scope_ {
[[noreturn]] ZELK_EXPORT ZELK_COLD void a_scoped_thread_panicked(SourceLocation loc);
}

template <class T>
class ScopedJoinHandle {
public:
    using V = typename JoinInner<T>::V;
    explicit ScopedJoinHandle(JoinInner<T> inner) : inner_(::std::move(inner)) {}
    ::zelk::core::result::Result<V, panic::Payload> join() && { return ::std::move(inner_).join(); }
    const Thread& thread() const { return inner_.thread(); }
    bool is_finished() const { return inner_.is_finished(); }

private:
    JoinInner<T> inner_;
};

class Scope {
public:
    explicit Scope(Thread owner) : data_(::std::move(owner)) {}
    Scope(const Scope&) = delete;

    // Panics with the OS error when the thread cannot be created; no name
    // is null and a stack size of 0 asks for the default.
    template <class F>
    auto spawn(F f, SourceLocation loc = SourceLocation::current()) {
        return spawn_with(nullptr, 0, ::std::move(f), loc);
    }
    template <class F, class T = ::std::invoke_result_t<F&>>
    ScopedJoinHandle<T> spawn_with(const Str* name, usize stack, F f,
                                   SourceLocation loc = SourceLocation::current()) {
        auto r = lifecycle::spawn_unchecked(name, stack, ::std::move(f), &data_, loc);
        return ScopedJoinHandle<T>(::std::move(r).expect("failed to spawn thread", loc));
    }

    scoped::ScopeData& data() { return data_; }
    const scoped::ScopeData& data() const { return data_; }

private:
    scoped::ScopeData data_;
};

ZELK_EXPORT core::fmt::Result fmt_debug(const Scope& s, core::fmt::Formatter& f);

// Runs `f(scope)`, waits for every thread spawned in it, then returns f's
// value. A panic of `f` goes on after the wait; otherwise a thread that
// panicked without being joined makes this panic "a scoped thread panicked".
template <class F>
auto scope(F f, SourceLocation loc = SourceLocation::current()) {
    Scope s(current::current());
    auto r = panic::catch_unwind([&] { return f(s); });
    while (s.data().num_running_threads.load(::std::memory_order_acquire) != 0) park();
    if (r.is_err()) panic::resume_unwind(::std::move(r.error()));
    if (s.data().a_thread_panicked.load(::std::memory_order_relaxed))
        scope_::a_scoped_thread_panicked(loc);
    if constexpr (!::std::is_void_v<::std::invoke_result_t<F&, Scope&>>)
        return ::std::move(r.value());
}

}  // namespace zelk::std::thread
