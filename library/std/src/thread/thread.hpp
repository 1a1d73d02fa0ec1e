// The shared thread handle: an atomically counted record holding the
// identifier, the optional name and the parker word. The record's memory comes
// from the system allocator, never from the program's global allocator.
#pragma once

#include <atomic>
#include <utility>

#include "core/src/fmt/mod.hpp"
#include "core/src/option.hpp"
#include "core/src/time.hpp"
#include "std/src/thread/id.hpp"

namespace zelk::std::thread {

namespace thread_name_string {
// A thread name: NUL-terminated bytes without an interior NUL; pointer and
// length including the NUL, in a block from the global allocator.
class ThreadNameString {
public:
    // Panics with "thread name may not contain interior null bytes".
    ZELK_EXPORT static ThreadNameString from(Str name,
                                             SourceLocation loc = SourceLocation::current());
    ThreadNameString(ThreadNameString&& o)
        : ptr_(::std::exchange(o.ptr_, nullptr)), len_(::std::exchange(o.len_, 0)) {}
    ThreadNameString& operator=(ThreadNameString&& o) {
        if (this != &o) {
            drop();
            ptr_ = ::std::exchange(o.ptr_, nullptr);
            len_ = ::std::exchange(o.len_, 0);
        }
        return *this;
    }
    ThreadNameString(const ThreadNameString&) = delete;
    ~ThreadNameString() { drop(); }

    // Without the NUL.
    Str as_str() const { return Str(ptr_, len_ - 1); }
    const char* as_cstr() const { return reinterpret_cast<const char*>(ptr_); }

private:
    ThreadNameString(u8* p, usize n) : ptr_(p), len_(n) {}
    ZELK_EXPORT void drop();
    u8* ptr_;
    usize len_;
};
}  // namespace thread_name_string

using thread_name_string::ThreadNameString;

namespace parker {
inline constexpr u32 EMPTY = 0;
inline constexpr u32 NOTIFIED = 1;
inline constexpr u32 PARKED = ~u32{0};  // -1
}  // namespace parker

// The record behind every handle.
struct Inner {
    ::std::atomic<usize> strong;
    ::std::atomic<usize> weak;
    ThreadId id;
    Option<ThreadNameString> name;
    ::std::atomic<u32> parker;  // parker::EMPTY, NOTIFIED or PARKED
};

class Thread {
public:
    // A fresh record with counts 1 and an empty parker.
    ZELK_EXPORT static Thread new_(ThreadId id, Option<ThreadNameString> name);
    static Thread new_unnamed(ThreadId id) { return new_(id, None); }
    // With a copy of `name` (null for none), which must not contain a NUL.
    ZELK_EXPORT static Thread new_named(ThreadId id, const Str* name,
                                        SourceLocation loc = SourceLocation::current());

    // The record address as the current-thread slot stores it (owning one
    // reference) and back.
    static Thread from_raw(const Inner* p) { return Thread(const_cast<Inner*>(p)); }
    const Inner* into_raw() && { return ::std::exchange(inner_, nullptr); }
    const Inner* as_raw() const { return inner_; }

    Thread(const Thread& o) : inner_(o.inner_) { acquire_ref(inner_); }
    Thread& operator=(const Thread& o) {
        Thread copy(o);
        ::std::swap(inner_, copy.inner_);
        return *this;
    }
    Thread(Thread&& o) : inner_(::std::exchange(o.inner_, nullptr)) {}
    Thread& operator=(Thread&& o) {
        Thread moved(::std::move(o));
        ::std::swap(inner_, moved.inner_);
        return *this;
    }
    ~Thread() {
        if (inner_ != nullptr) release_ref(inner_);
    }

    ThreadId id() const { return inner_->id; }
    // The stored name; else "main" for the thread that ran start-up; else none.
    ZELK_EXPORT Option<Str> name() const;
    // The stored name only, as a C string (for the OS thread name).
    const char* cname() const { return inner_->name.is_some() ? inner_->name->as_cstr() : nullptr; }

    // Parking on this handle; only the thread the handle names may park.
    ZELK_EXPORT void park() const;
    ZELK_EXPORT void park_timeout(core::time::Duration d) const;
    void unpark() const {
        if (inner_->parker.exchange(parker::NOTIFIED, ::std::memory_order_release) ==
            parker::PARKED)
            wake();
    }

    // A reference more to a record (an overflow of the count aborts).
    static void acquire_ref(Inner* p) {
        if (p->strong.fetch_add(1, ::std::memory_order_relaxed) > static_cast<usize>(ISIZE_MAX))
            __builtin_trap();
    }
    static void release_ref(Inner* p) {
        if (p->strong.fetch_sub(1, ::std::memory_order_release) == 1) drop_slow(p);
    }

private:
    explicit Thread(Inner* p) : inner_(p) {}
    ZELK_EXPORT ZELK_COLD static void drop_slow(Inner* p);
    ZELK_EXPORT void wake() const;
    Inner* inner_;
};

ZELK_EXPORT core::fmt::Result fmt_debug(const Thread& t, core::fmt::Formatter& f);

}  // namespace zelk::std::thread
