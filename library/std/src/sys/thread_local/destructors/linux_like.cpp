#include "std/src/sys/thread_local/destructors/linux_like.hpp"

#include "alloc/src/alloc.hpp"
#include "core/src/panicking.hpp"
#include "std/src/alloc.hpp"
#include "std/src/sys/thread_local/guard/key.hpp"
#include "std/src/sys/thread_local/mod.hpp"

extern "C" {
// Weak: absent from C libraries that lack it, so its address is then null.
[[gnu::weak]] int __cxa_thread_atexit_impl(void (*dtor)(void*), void* obj, void* dso_symbol);
extern void* __dso_handle;
}

namespace zelk::std::sys::thread_local_::destructors::linux_like {

namespace {

struct Entry {
    void* data;
    Dtor dtor;
};

// A borrow-flagged growable list; memory from the system allocator, so that
// a program's global allocator is never entered from thread exit.
struct List {
    isize borrow;  // 0 free, -1 borrowed
    Entry* ptr;
    usize len;
    usize cap;
};
constinit thread_local List DTORS{0, nullptr, 0, 0};

core::alloc::Layout layout_for(usize cap) {
    return core::alloc::Layout::from_size_align_unchecked(cap * sizeof(Entry), alignof(Entry));
}

void grow(List& l) {
    usize cap = l.cap == 0 ? 4 : l.cap * 2;
    std::alloc::System sys;
    void* p = l.ptr == nullptr ? sys.alloc(layout_for(cap))
                               : sys.realloc(l.ptr, layout_for(l.cap), cap * sizeof(Entry));
    if (p == nullptr) zelk::alloc::alloc::handle_alloc_error(layout_for(cap));
    l.ptr = static_cast<Entry*>(p);
    l.cap = cap;
}

[[noreturn]] ZELK_COLD void already_borrowed() {
    core::panicking::panic("RefCell already borrowed");
}

}  // namespace

void register_(void* data, Dtor dtor) {
    if (&__cxa_thread_atexit_impl != nullptr) {
        __cxa_thread_atexit_impl(dtor, data, &__dso_handle);
        return;
    }
    register_fallback(data, dtor);
}

void register_fallback(void* data, Dtor dtor) {
    List& l = DTORS;
    // Only an allocator that registers a destructor while the list grows
    // can get here.
    if (l.borrow != 0) rtabort("the System allocator may not use TLS with destructors");
    l.borrow = -1;
    guard::key::enable();
    if (l.len == l.cap) grow(l);
    l.ptr[l.len++] = Entry{data, dtor};
    l.borrow = 0;
}

void run() {
    List& l = DTORS;
    for (;;) {
        if (l.borrow != 0) already_borrowed();
        if (l.len == 0) break;
        Entry e = l.ptr[--l.len];
        e.dtor(e.data);
    }
    if (l.ptr != nullptr) std::alloc::System().dealloc(l.ptr, layout_for(l.cap));
    l.ptr = nullptr;
    l.cap = 0;
}

}  // namespace zelk::std::sys::thread_local_::destructors::linux_like
