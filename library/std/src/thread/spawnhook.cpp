#include "std/src/thread/spawnhook.hpp"

#include "core/src/sync/atomic.hpp"
#include "std/src/sys/thread_local/native/eager.hpp"
#include "std/src/thread/local.hpp"

namespace zelk::std::thread::spawnhook {

namespace {

using ::zelk::alloc::boxed::Box;

void drop_slot(SpawnHook*& first) { drop_list(::std::exchange(first, nullptr)); }

constinit thread_local sys::thread_local_::native::eager::Storage<SpawnHook*, drop_slot>
    SPAWN_HOOKS{nullptr};

}  // namespace

void drop_list(SpawnHook* node) {
    // Iterative, so that a long chain never recurses.
    while (node != nullptr) {
        if (node->refs.fetch_sub(1, ::std::memory_order_release) != 1) return;
        core::sync::atomic::acquire_after_last_release(node->refs);
        SpawnHook* next = node->next;
        BoxedHook hook = ::std::move(node->hook);
        (void)Box<SpawnHook>::from_raw(node);
        node = next;
    }
}

void add_spawn_hook_boxed(BoxedHook hook) {
    SpawnHook** slot = SPAWN_HOOKS.get();
    if (slot == nullptr) local::panic_access_error(SourceLocation::current());
    // The new node takes over the slot's reference to the old first node.
    void* p = ::zelk::alloc::boxed::box_new_uninit(core::alloc::Layout::new_<SpawnHook>());
    *slot = ::new (p) SpawnHook{{1}, ::std::move(hook), *slot};
}

ChildSpawnHooks run_spawn_hooks(const Thread& child) {
    SpawnHook** slot = SPAWN_HOOKS.get();
    if (slot == nullptr) return ChildSpawnHooks();
    SpawnHook* first = *slot;
    if (first == nullptr) return ChildSpawnHooks();
    first->refs.fetch_add(1, ::std::memory_order_relaxed);
    // Owned by `out` at once, so that a panicking hook drops the snapshot.
    ChildSpawnHooks out(first, {});
    for (SpawnHook* n = first; n != nullptr; n = n->next) {
        auto h = n->hook.as_ref();
        out.to_run_.push(h.vtable->call(h.data, child));
    }
    return out;
}

ChildSpawnHooks::~ChildSpawnHooks() { drop_list(hooks_); }

void ChildSpawnHooks::run() && {
    // A new thread's slot is empty: nothing to install, nothing registered.
    if (hooks_ == nullptr && to_run_.is_empty()) return;
    SpawnHook** slot = SPAWN_HOOKS.get();
    if (slot == nullptr) local::panic_access_error(SourceLocation::current());
    drop_list(::std::exchange(*slot, ::std::exchange(hooks_, nullptr)));
    ::zelk::alloc::vec::Vec<BoxedFnOnce> to_run = ::std::move(to_run_);
    for (BoxedFnOnce& f : to_run) {
        BoxedFnOnce g = ::std::move(f);
        auto r = g.as_ref();
        r.vtable->call(r.data);
    }
}

}  // namespace zelk::std::thread::spawnhook
