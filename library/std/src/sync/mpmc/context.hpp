// The waiting context of the channels: a shared record through which a
// blocked thread is selected for an operation and woken. Each thread keeps
// one cached context and reuses it for every wait.
#pragma once

#include <atomic>
#include <utility>

#include "alloc/src/sync.hpp"
#include "std/src/thread/thread.hpp"
#include "std/src/time.hpp"

namespace zelk::std::sync::mpmc::select {

// What a waiting context was selected for: still waiting, aborted (timed
// out), disconnected, or an operation named by a token (a non-zero address
// above the three reserved values).
class Selected {
public:
    static constexpr usize WAITING = 0;
    static constexpr usize ABORTED = 1;
    static constexpr usize DISCONNECTED = 2;

    constexpr static Selected waiting() { return Selected(WAITING); }
    constexpr static Selected aborted() { return Selected(ABORTED); }
    constexpr static Selected disconnected() { return Selected(DISCONNECTED); }
    constexpr static Selected operation(usize token) { return Selected(token); }
    constexpr static Selected from_raw(usize v) { return Selected(v); }

    constexpr usize into_raw() const { return v_; }
    constexpr bool is_operation() const { return v_ > DISCONNECTED; }
    constexpr bool operator==(const Selected&) const = default;

private:
    constexpr explicit Selected(usize v) : v_(v) {}
    usize v_;
};

}  // namespace zelk::std::sync::mpmc::select

namespace zelk::std::sync::mpmc::context {

using select::Selected;
using time::Instant;

struct Inner {
    ::std::atomic<usize> select;  // Selected::WAITING until selected
    ::std::atomic<void*> packet;  // null until a packet is handed over
    thread::Thread thread;
    usize thread_id;  // waker::current_thread_id() of the owner
};

class Context;

namespace detail {
// This thread's cached context (reset), or a new one when there is none.
ZELK_EXPORT Context take_cached();
// Keeps `cx` as this thread's cached context, unless the thread's local
// data is already gone.
ZELK_EXPORT void put_back(Context cx);
}  // namespace detail

class Context {
public:
    using zelk_trivially_relocatable = Context;

    // Waiting, no packet, the current thread (an unnamed handle with the
    // thread's identifier once its handle slot is destroyed) and its id.
    ZELK_EXPORT static Context new_();

    // Runs `f(const Context&)` with this thread's cached context.
    template <class F>
    static decltype(auto) with(F&& f) {
        struct Restore {
            Context cx;
            ~Restore() { detail::put_back(::std::move(cx)); }
        } r{detail::take_cached()};
        return static_cast<F&&>(f)(static_cast<const Context&>(r.cx));
    }

    // Back to waiting, without a packet.
    void reset() const {
        inner_->select.store(Selected::WAITING, ::std::memory_order_release);
        inner_->packet.store(nullptr, ::std::memory_order_release);
    }
    // Selects `sel` if nothing else was selected first; otherwise the
    // selection that won.
    Result<void, Selected> try_select(Selected sel) const {
        usize expected = Selected::WAITING;
        if (inner_->select.compare_exchange_strong(
                expected, sel.into_raw(), ::std::memory_order_acq_rel, ::std::memory_order_acquire))
            return Ok();
        return Err(Selected::from_raw(expected));
    }
    Selected selected() const {
        return Selected::from_raw(inner_->select.load(::std::memory_order_acquire));
    }
    // A null packet is not stored.
    void store_packet(void* packet) const {
        if (packet != nullptr) inner_->packet.store(packet, ::std::memory_order_release);
    }
    void* packet() const { return inner_->packet.load(::std::memory_order_acquire); }
    // Parks until selected; past `deadline` (if any) it selects "aborted"
    // itself, or returns whatever won the race.
    ZELK_EXPORT Selected wait_until(Option<Instant> deadline) const;
    void unpark() const { inner_->thread.unpark(); }
    usize thread_id() const { return inner_->thread_id; }
    const thread::Thread& thread() const { return inner_->thread; }

    static bool ptr_eq(const Context& a, const Context& b) {
        return ::zelk::alloc::sync::Arc<Inner>::ptr_eq(a.inner_, b.inner_);
    }

private:
    explicit Context(::zelk::alloc::sync::Arc<Inner> inner) : inner_(::std::move(inner)) {}
    friend Context detail::take_cached();
    friend void detail::put_back(Context cx);
    ::zelk::alloc::sync::Arc<Inner> inner_;
};

}  // namespace zelk::std::sync::mpmc::context
