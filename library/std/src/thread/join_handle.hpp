// The generic half of spawning, which compiled programs instantiate and C++
// callers use directly: the result packet, the typed join handle and the
// spawn path that calls the library's non-generic pieces in their order
// (handle, spawn hooks, OS thread; in the child: hooks, the closure under a
// catcher, the result).
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "alloc/src/boxed.hpp"
#include "alloc/src/string.hpp"
#include "core/src/result.hpp"
#include "core/src/sync/atomic.hpp"
#include "std/src/io/error.hpp"
#include "std/src/panicking.hpp"
#include "std/src/sys/backtrace/mod.hpp"
#include "std/src/sys/thread/unix.hpp"
#include "std/src/thread/lifecycle.hpp"
#include "std/src/thread/scoped.hpp"
#include "std/src/thread/spawnhook.hpp"
#include "std/src/thread/thread.hpp"

namespace zelk::core::any {
// `Box<dyn Any>` shows no contents.
inline fmt::Result fmt_debug(const ::zelk::alloc::boxed::DynBox<AnyVTable>&, fmt::Formatter& f) {
    return f.write_str("Any { .. }");
}
}  // namespace zelk::core::any

namespace zelk::std::thread {

// A thread's result: its value, or the payload of the panic that ended it.
template <class T>
using Result = ::zelk::core::result::Result<T, panic::Payload>;

// The stack of a spawned thread unless the builder says otherwise.
inline constexpr usize DEFAULT_MIN_STACK_SIZE = 2 * 1024 * 1024;

namespace packet {

[[noreturn]] ZELK_EXPORT ZELK_COLD void result_panicked_on_drop();

// Shared by the child (which stores the result) and the join handle. When
// the last reference goes, a scope learns that the thread is done, and
// whether it ended in a panic that nobody joined.
template <class T>
struct Packet {
    using V = ::std::conditional_t<::std::is_void_v<T>, ::zelk::core::result::Unit, T>;
    ::std::atomic<usize> refs;
    scoped::ScopeData* scope;
    Option<::zelk::core::result::Result<V, panic::Payload>> result;

    static void release(Packet* p) {
        if (p->refs.fetch_sub(1, ::std::memory_order_release) != 1) return;
        ::zelk::core::sync::atomic::acquire_after_last_release(p->refs);
        bool unhandled_panic = p->result.is_some() && p->result->is_err();
        auto r = panic::catch_unwind([p] { p->result = None; });
        if (r.is_err()) result_panicked_on_drop();
        scoped::ScopeData* scope = p->scope;
        (void)::zelk::alloc::boxed::Box<Packet>::from_raw(p);
        if (scope != nullptr) scope->decrement_num_running_threads(unhandled_panic);
    }
};

// One owned reference.
template <class T>
class Ref {
public:
    explicit Ref(Packet<T>* p) : p_(p) {}
    Ref(Ref&& o) : p_(::std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    Ref(const Ref&) = delete;
    ~Ref() {
        if (p_ != nullptr) Packet<T>::release(p_);
    }
    Packet<T>* operator->() const { return p_; }
    Packet<T>* get() const { return p_; }

private:
    Packet<T>* p_;
};

}  // namespace packet

template <class T>
class JoinInner {
public:
    using V = typename packet::Packet<T>::V;

    JoinInner(sys::thread::unix::Thread native, Thread thread, packet::Ref<T> p)
        : native_(::std::move(native)), thread_(::std::move(thread)), packet_(::std::move(p)) {}

    // Waits for the thread; its value, or the payload of its panic.
    ::zelk::core::result::Result<V, panic::Payload> join() && {
        ::std::move(native_).join();
        return ::std::move(*packet_->result.take());
    }
    const Thread& thread() const { return thread_; }
    // Whether the thread has stored its result and let go of the packet.
    bool is_finished() const { return packet_->refs.load(::std::memory_order_acquire) == 1; }
    unsigned long as_pthread_t() const { return native_.id(); }

private:
    sys::thread::unix::Thread native_;
    Thread thread_;
    packet::Ref<T> packet_;
};

// An owned permission to join a thread; dropping it detaches the thread.
template <class T>
class JoinHandle {
public:
    using V = typename JoinInner<T>::V;
    explicit JoinHandle(JoinInner<T> inner) : inner_(::std::move(inner)) {}

    ::zelk::core::result::Result<V, panic::Payload> join() && { return ::std::move(inner_).join(); }
    const Thread& thread() const { return inner_.thread(); }
    bool is_finished() const { return inner_.is_finished(); }
    unsigned long as_pthread_t() const { return inner_.as_pthread_t(); }

private:
    JoinInner<T> inner_;
};

namespace lifecycle {

// The spawn path. `name` (null for none) is checked for NUL bytes here, in
// the parent; a stack size of 0 asks for the default.
template <class F, class T = ::std::invoke_result_t<F&>>
::zelk::core::result::Result<JoinInner<T>, io::error::Error> spawn_unchecked(
    const Str* name, usize stack_size, F f, scoped::ScopeData* scope,
    SourceLocation loc = SourceLocation::current()) {
    using P = packet::Packet<T>;
    usize stack = stack_size != 0 ? stack_size : DEFAULT_MIN_STACK_SIZE;
    Thread my_thread = Thread::new_named(ThreadId::new_(), name, loc);
    spawnhook::ChildSpawnHooks hooks = spawnhook::run_spawn_hooks(my_thread);
    P* raw = ::new (::zelk::alloc::boxed::box_new_uninit(core::alloc::Layout::new_<P>()))
        P{{2}, scope, None};
    packet::Ref<T> my_packet(raw);
    packet::Ref<T> their_packet(raw);
    if (scope != nullptr) scope->increment_num_running_threads();

    struct Main {
        F f;
        packet::Ref<T> packet;
        spawnhook::ChildSpawnHooks hooks;
        void operator()() {
            auto r = panic::catch_unwind([this] {
                sys::backtrace::begin_short_backtrace([this] { ::std::move(hooks).run(); });
                if constexpr (::std::is_void_v<T>) {
                    sys::backtrace::begin_short_backtrace([this] { f(); });
                } else {
                    Option<T> out;
                    sys::backtrace::begin_short_backtrace([this, &out] { out = f(); });
                    return ::std::move(out).unwrap();
                }
            });
            packet->result = ::std::move(r);
            // The joiner may read the result once this reference is gone.
            packet::Ref<T> done = ::std::move(packet);
        }
    };
    ThreadInit* init =
        new_init(my_thread,
                 box_fn_once(Main{::std::move(f), ::std::move(their_packet), ::std::move(hooks)}));
    auto native = sys::thread::unix::Thread::new_(stack, init);
    if (native.is_err()) return Err(::std::move(native.error()));
    return Ok(
        JoinInner<T>(::std::move(native.value()), ::std::move(my_thread), ::std::move(my_packet)));
}

}  // namespace lifecycle

}  // namespace zelk::std::thread
