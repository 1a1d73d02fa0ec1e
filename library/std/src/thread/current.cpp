/*
 * Keeps the calling thread's handle in one thread-local word, either a small state number or a
 * pointer, so one comparison with DESTROYED tells them apart. The slot is filled by set_current
 * or, on first use, by init_current; both enable the guard key, whose exit routine calls
 * drop_current to give the reference back.
 */
#include "std/src/thread/current.hpp"

#include "core/src/panicking.hpp"
#include "std/src/sys/thread_local/guard/key.hpp"
#include "std/src/sys/thread_local/mod.hpp"

namespace zelk::std::thread::current {

namespace {

constinit thread_local usize CURRENT = NONE;

ZELK_COLD Thread init_current(usize state, SourceLocation loc) {
    if (state == NONE) {
        // Marks the slot while the calls below run, so a nested current() aborts instead of
        // recursing.
        CURRENT = BUSY;
        ThreadId id = id::get_or_init();
        Thread t = Thread::new_unnamed(id);
        sys::thread_local_::guard::key::enable();
        // The copy's reference is handed to the slot, while t's own goes to the caller.
        Thread slot_ref = t;
        CURRENT = reinterpret_cast<usize>(::std::move(slot_ref).into_raw());
        return t;
    }
    if (state == BUSY)
        sys::thread_local_::rtabort(
            "init_current() was re-entrant, which indicates a bug in the Zelk threading "
            "implementation");
    core::panicking::panic(
        "use of std::thread::current() is not possible after the thread's local data has been "
        "destroyed",
        core::panic::Location(loc));
}

}  // namespace

Thread current(SourceLocation loc) {
    usize v = CURRENT;
    if (v > DESTROYED) [[likely]] {
        auto* p = reinterpret_cast<Inner*>(v);
        Thread::acquire_ref(p);
        return Thread::from_raw(p);
    }
    return init_current(v, loc);
}

Thread current_or_unnamed() {
    usize v = CURRENT;
    if (v > DESTROYED) {
        auto* p = reinterpret_cast<Inner*>(v);
        Thread::acquire_ref(p);
        return Thread::from_raw(p);
    }
    if (v == DESTROYED) return Thread::new_unnamed(id::get_or_init());
    return init_current(v, SourceLocation::current());
}

void set_current(Thread thread) {
    u64 id = id::get();
    // A thread that already has identifier 5 accepts only a handle numbered 5; with 0, any handle
    // fits.
    if (CURRENT != NONE || (id != 0 && id != thread.id().as_u64()))
        sys::thread_local_::rtabort("current thread handle already set during thread spawn");
    id::set(thread.id());
    sys::thread_local_::guard::key::enable();
    CURRENT = reinterpret_cast<usize>(::std::move(thread).into_raw());
}

void drop_current() {
    usize v = CURRENT;
    if (v <= DESTROYED) return;
    // Set before the release, so code run while the record is freed never finds a dangling pointer
    // here.
    CURRENT = DESTROYED;
    Thread::release_ref(reinterpret_cast<Inner*>(v));
}

usize slot() { return CURRENT; }

Option<Str> detail::current_name() {
    usize v = CURRENT;
    if (v > DESTROYED) {
        const auto* p = reinterpret_cast<const Inner*>(v);
        if (p->name.is_some()) return p->name->as_str();
    }
    // Read without allocating one; the zero test keeps two unset identifiers from matching as
    // "main".
    u64 id = id::get();
    u64 main = MAIN_THREAD_ID.load(::std::memory_order_relaxed);
    if (id != 0 && id == main) return Str("main");
    return None;
}

}  // namespace zelk::std::thread::current
