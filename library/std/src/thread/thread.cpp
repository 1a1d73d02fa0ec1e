/*
 * Creates, names, parks and destroys the counted records behind `Thread` handles. A name is
 * checked and copied first, then moved into a record that starts with one strong reference; the
 * last `release_ref` ends in `drop_slow`. Parking runs on one atomic word that `park`,
 * `park_timeout` and the header's `unpark` share, and a futex call is made only when a thread
 * really has to sleep or be woken.
 */
#include "std/src/thread/thread.hpp"

#include <new>

#include "alloc/src/alloc.hpp"
#include "core/src/fmt/builders.hpp"
#include "core/src/panicking.hpp"
#include "core/src/sync/atomic.hpp"
#include "std/src/alloc.hpp"
#include "std/src/sys/pal/unix/futex.hpp"

namespace zelk::std::thread {

namespace futex = sys::pal::unix::futex;
using core::alloc::Layout;

namespace thread_name_string {

ThreadNameString ThreadNameString::from(Str name, SourceLocation loc) {
    // Checked before the allocation, so the panic leaves no block behind.
    for (usize i = 0; i < name.len; ++i)
        if (name.ptr[i] == 0)
            core::panicking::panic("thread name may not contain interior null bytes",
                                   core::panic::Location(loc));
    // One byte more for the NUL: "abc" takes 4 bytes and stores length 4, and `as_str` gives 3
    // back. An empty name still gets a block of 1 byte, never a request for 0.
    Layout layout = Layout::from_size_align_unchecked(name.len + 1, 1);
    auto r = ::zelk::alloc::alloc::Global::allocate(layout);
    if (r.is_err()) ::zelk::alloc::alloc::handle_alloc_error(layout);
    u8* p = r.value();
    if (name.len != 0) __builtin_memcpy(p, name.ptr, name.len);
    p[name.len] = 0;
    return ThreadNameString(p, name.len + 1);
}

void ThreadNameString::drop() {
    // Null marks a name that was moved from, so each block is freed once.
    if (ptr_ == nullptr) return;
    ::zelk::alloc::alloc::Global::deallocate(ptr_, Layout::from_size_align_unchecked(len_, 1));
    ptr_ = nullptr;
}

}  // namespace thread_name_string

Thread Thread::new_(ThreadId id, Option<ThreadNameString> name) {
    Layout layout = Layout::new_<Inner>();
    void* p = std::alloc::System().alloc(layout);
    if (p == nullptr) ::zelk::alloc::alloc::handle_alloc_error(layout);
    // The strong count of 1 belongs to the handle returned below.
    auto* inner = ::new (p) Inner{{1}, {1}, id, ::std::move(name), {parker::EMPTY}};
    return Thread(inner);
}

Thread Thread::new_named(ThreadId id, const Str* name, SourceLocation loc) {
    if (name == nullptr) return new_(id, None);
    return new_(id, ThreadNameString::from(*name, loc));
}

void Thread::drop_slow(Inner* p) {
    // Pairs with the release decrements in `release_ref`: what other threads did through their
    // handles happens before the destruction.
    core::sync::atomic::acquire_after_last_release(p->strong);
    // The destructor gives the name's block back to the global allocator; the record itself must
    // return to the system allocator it came from.
    p->~Inner();
    std::alloc::System().dealloc(p, Layout::new_<Inner>());
}

Option<Str> Thread::name() const {
    if (inner_->name.is_some()) return inner_->name->as_str();
    // 0 means that no main thread is recorded, so it must not match.
    u64 main = MAIN_THREAD_ID.load(::std::memory_order_relaxed);
    if (main != 0 && main == inner_->id.as_u64()) return Str("main");
    return None;
}

// Acquire on every way out, so that whatever the unparking thread wrote
// before its release swap is visible here.
void Thread::park() const {
    auto& word = inner_->parker;
    // One subtraction covers both cases: NOTIFIED (1) becomes EMPTY (0) and the token is used up
    // without sleeping; EMPTY (0) wraps to PARKED (0xFFFFFFFF).
    if (word.fetch_sub(1, ::std::memory_order_acquire) == parker::NOTIFIED) return;
    for (;;) {
        // The kernel sleeps only while the word still is PARKED, so an `unpark` that comes just
        // before this call is not lost.
        futex::futex_wait(&word, parker::PARKED, None);
        u32 e = parker::NOTIFIED;
        // A spurious wake finds PARKED still in place, fails the exchange and waits again.
        if (word.compare_exchange_strong(e, parker::EMPTY, ::std::memory_order_acquire,
                                         ::std::memory_order_relaxed))
            return;
    }
}

// May return early: callers re-check their condition.
void Thread::park_timeout(core::time::Duration d) const {
    auto& word = inner_->parker;
    if (word.fetch_sub(1, ::std::memory_order_acquire) == parker::NOTIFIED) return;
    futex::futex_wait(&word, parker::PARKED, Some(d));
    // Unconditional, as a timeout leaves PARKED and an `unpark` leaves NOTIFIED. Left at PARKED,
    // the next park would subtract down to 0xFFFFFFFE, which is none of the three states.
    word.exchange(parker::EMPTY, ::std::memory_order_acquire);
}

void Thread::wake() const { futex::futex_wake(&inner_->parker); }

namespace {

// The name as an optional text: None, or Some and the quoted, escaped name.
struct QuotedName {
    Option<Str> name;
};

core::fmt::Result fmt_debug(const QuotedName& q, core::fmt::Formatter& f) {
    if (q.name.is_none()) return f.write_str("None");
    if (f.write_str("Some(").is_err()) return core::fmt::ERR;
    if (core::fmt::fmt_debug(*q.name, f).is_err()) return core::fmt::ERR;
    return f.write_str(")");
}

}  // namespace

core::fmt::Result fmt_debug(const Thread& t, core::fmt::Formatter& f) {
    ThreadId id = t.id();
    // Taken from `name()`, so an unnamed main thread prints as Some("main").
    QuotedName name{t.name()};
    auto s = f.debug_struct("Thread");
    s.field("id", id);
    s.field("name", name);
    return s.finish_non_exhaustive();
}

}  // namespace zelk::std::thread
